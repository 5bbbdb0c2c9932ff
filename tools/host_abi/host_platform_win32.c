/* The host's platform on Windows: LoadLibraryA and the performance counter. */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include "host_platform.h"

void* HostOpenLibrary(const char* path, char* error, size_t errorSize) {
    HMODULE library = LoadLibraryA(path);
    if (library == NULL) {
        /* 126: the DLL or one it imports was not found; 193: not a 32-bit DLL. */
        snprintf(error, errorSize, "LoadLibraryA failed with error %lu",
                 (unsigned long)GetLastError());
    }
    return (void*)library;
}

/* GetProcAddress: NULL when the library has no such export. */
AnyFunction HostFindFunction(void* library, const char* name) {
    return (AnyFunction)GetProcAddress((HMODULE)library, name);
}

/* FreeLibrary: nonzero on success. */
int HostCloseLibrary(void* library) { return FreeLibrary((HMODULE)library) ? 0 : -1; }

int HostLibraryStillLoaded(const char* path) { return GetModuleHandleA(path) != NULL; }

/* The loader's own name for the module, whatever form `path` had. */
int HostLibraryFullPath(void* library, const char* path, char* out, size_t outSize) {
    (void)path;
    const DWORD length = GetModuleFileNameA((HMODULE)library, out, (DWORD)outSize);
    return length == 0 || length >= outSize ? -1 : 0;
}

uint64_t HostNowUs(void) {
    static LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return (uint64_t)(now.QuadPart * 1000000 / frequency.QuadPart);
}

void HostSleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

void HostBinaryOutput(FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

void HostPortText(const char* port, char* out, size_t size) {
    snprintf(out, size, "%s:9600,n,8,1", port);
}

const char* HostDefaultLibrary(void) { return "nivora.dll"; }

/* GetPrivateProfileString: "If this parameter does not contain a full path
 * to the file, the system searches for the file in the Windows directory."
 * A name with a folder in it is taken from the current folder. */
void HostSettingsFileSeenByDriver(const char* path, char* out, size_t size) {
    if (strpbrk(path, "\\/:") != NULL) {
        snprintf(out, size, "%s", path);
        return;
    }
    char windows[MAX_PATH];
    /* GetWindowsDirectoryA: the length written, 0 on failure. */
    const UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    if (length == 0 || length >= sizeof windows) windows[0] = '\0';
    snprintf(out, size, "%s\\%s", windows, path);
}

int HostWholePath(const char* path, char* out, size_t size) {
    /* GetFullPathNameA: the length written, 0 on failure, more than the
     * buffer when it does not fit. */
    const DWORD length = GetFullPathNameA(path, (DWORD)size, out, NULL);
    return length == 0 || length >= size ? -1 : 0;
}

int HostFileReadable(const char* path) {
    /* GetFileAttributesA: INVALID_FILE_ATTRIBUTES when nothing is there. */
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    FILE* file = fopen(path, "rb");
    if (file == NULL) return 0;
    fclose(file);
    return 1;
}

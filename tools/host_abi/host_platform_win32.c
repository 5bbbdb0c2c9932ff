/* The host's platform on Windows: LoadLibraryA and the performance counter. */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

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

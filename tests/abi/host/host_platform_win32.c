/* The raw host on Windows (run under Wine): LoadLibraryA, and the library's
 * import of KERNEL32's WriteFile redirected through a recorder. */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include "host_platform.h"

int load_driver(const char* path, DriverLibrary* library, char* error, size_t errorSize) {
    /* Zeroing first leaves the handle and both export pointers NULL when LoadLibraryA fails, so no
       stale value from an earlier load survives. */
    memset(library, 0, sizeof *library);
    HMODULE module = LoadLibraryA(path);
    if (module == NULL) {
        snprintf(error, errorSize, "LoadLibraryA: error %lu", (unsigned long)GetLastError());
        return -1;
    }
    library->handle = module;
    /* GetProcAddress returns a generic FARPROC. The step through void (*)(void) keeps compilers
       from warning about a cast between unlike function types. */
    library->getInterface =
        (GetInterfaceExport)(void (*)(void))GetProcAddress(module, "GetTTSInterface");
    library->getVersion =
        (GetVersionExport)(void (*)(void))GetProcAddress(module, "GetTTSInterfaceVersion");
    if (library->getInterface == NULL || library->getVersion == NULL) {
        snprintf(error, errorSize, "an export is missing");
        return -1;
    }
    return 0;
}

/* FreeLibrary: nonzero on success. */
int unload_driver(DriverLibrary* library) { return FreeLibrary((HMODULE)library->handle) ? 0 : -1; }

/* GetModuleHandleA does not raise the module's reference count, so asking does not itself keep the
   library loaded. */
int driver_still_loaded(const char* path) { return GetModuleHandleA(path) != NULL; }

int expected_module_path(const DriverLibrary* library, const char* path, char* out,
                         size_t outSize) {
    (void)path;
    /* On a short buffer GetModuleFileNameA cuts the path and returns the buffer size, so length >=
       outSize means truncated and 0 means failed. */
    const DWORD length = GetModuleFileNameA((HMODULE)library->handle, out, (DWORD)outSize);
    return length == 0 || length >= outSize ? -1 : 0;
}

uint64_t now_us(void) {
    static LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    /* The counter's frequency is fixed while the system runs, so one query serves all later calls. */
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    /* Multiplying before dividing keeps the part below a second: 25000000 ticks at 10000000 per
       second give 2500000 microseconds. */
    return (uint64_t)(now.QuadPart * 1000000 / frequency.QuadPart);
}

void host_output_binary(void) {
    /* In text mode the C runtime would turn each "\n" into "\r\n". */
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

typedef BOOL(WINAPI* WriteFileFn)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
static WriteFileFn realWriteFile;

/* The library calls this through its import table as if it were WriteFile, so the signature and
   WINAPI must match exactly. It records first, then forwards the arguments unchanged. */
static BOOL WINAPI spy_write_file(HANDLE file, LPCVOID bytes, DWORD length, LPDWORD written,
                                  LPOVERLAPPED overlapped) {
    write_spy_record(bytes, length);
    return realWriteFile(file, bytes, length, written, overlapped);
}

/* Finds `function` of `dll` in the module's import address table and puts
 * `replacement` in its place; returns the entry that was there, or NULL. */
static void* redirect_import(HMODULE module, const char* dll, const char* function,
                             void* replacement) {
    BYTE* base = (BYTE*)module;
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const IMAGE_IMPORT_DESCRIPTOR* entry =
        (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports.VirtualAddress);
    /* Addresses in the image are offsets from base, and a descriptor with Name 0 ends the table. */
    for (; entry->Name != 0; ++entry) {
        if (_stricmp((const char*)(base + entry->Name), dll) != 0) continue;
        /* The loader overwrites the FirstThunk array with addresses, so the names are read from
           OriginalFirstThunk where the module has one. */
        const DWORD namesAt =
            entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
        const IMAGE_THUNK_DATA* names = (const IMAGE_THUNK_DATA*)(base + namesAt);
        IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + entry->FirstThunk);
        /* Both arrays run in parallel: entry i of names describes the function whose address is in
           entry i of slots. */
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            /* An import by ordinal carries no name to compare. */
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                (const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (strcmp((const char*)byName->Name, function) != 0) continue;
            DWORD protection;
            /* The import table may lie in a read-only page, so it is opened for the write and its
               old protection put back after. */
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &protection)) {
                return NULL;
            }
            void* original = (void*)slots->u1.Function;
            slots->u1.Function = (DWORD_PTR)replacement;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return original;
        }
    }
    return NULL;
}

int write_spy_start(DriverLibrary* library) {
    /* Redirect once. A second pass would find spy_write_file in the slot and store it as
       realWriteFile, and the spy would then call itself without end. */
    if (realWriteFile == NULL) {
        realWriteFile = (WriteFileFn)redirect_import((HMODULE)library->handle, "KERNEL32.dll",
                                                     "WriteFile", (void*)spy_write_file);
        if (realWriteFile == NULL) return -1;
    }
    write_spy_arm(1);
    return 0;
}

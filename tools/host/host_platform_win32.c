/* The host tool's platform backend on Windows: LoadLibraryA and the tick
 * counter. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "host_platform.h"

void* host_load_library(const char* path, char* error, int error_size) {
    HMODULE library = LoadLibraryA(path);
    if (library == NULL) {
        /* 126: the DLL or one it imports was not found; 193: not a 32-bit DLL. */
        snprintf(error, (size_t)error_size, "LoadLibraryA failed with error %lu",
                 (unsigned long)GetLastError());
    }
    return (void*)library;
}

GetInterfaceExport host_find_get_interface(void* library, const char* name) {
    FARPROC procedure = GetProcAddress((HMODULE)library, name);
    GetInterfaceExport function = NULL;
    if (procedure != NULL) memcpy(&function, &procedure, sizeof function);
    return function;
}

void host_unload_library(void* library) { FreeLibrary((HMODULE)library); }

int64_t host_now_ms(void) { return (int64_t)GetTickCount64(); }

void host_sleep_ms(uint32_t milliseconds) { Sleep(milliseconds); }

void host_prepare_stdout(void) { _setmode(_fileno(stdout), _O_BINARY); }

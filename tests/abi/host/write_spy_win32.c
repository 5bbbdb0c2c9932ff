/* The write spy on Windows (run under Wine): the library's import of
 * KERNEL32's WriteFile redirected through a recorder. */
#include <windows.h>

#include <string.h>

#include "write_spy.h"

typedef BOOL(WINAPI* WriteFileFn)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
static WriteFileFn realWriteFile;

static BOOL WINAPI SpyWriteFile(HANDLE file, LPCVOID bytes, DWORD length, LPDWORD written,
                                LPOVERLAPPED overlapped) {
    /* Recorded before the real call, so the time is that of the request and writes that fail are
       kept too. */
    WriteSpyRecord(bytes, length);
    return realWriteFile(file, bytes, length, written, overlapped);
}

/* Finds `function` of `dll` in the module's import address table and puts
 * `replacement` in its place; returns the entry that was there, or NULL. */
static void* RedirectImport(HMODULE module, const char* dll, const char* function,
                            void* replacement) {
    BYTE* base = (BYTE*)module;
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const IMAGE_IMPORT_DESCRIPTOR* entry =
        (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports.VirtualAddress);
    /* The descriptor array has no count; an entry without a name ends it. */
    for (; entry->Name != 0; ++entry) {
        if (_stricmp((const char*)(base + entry->Name), dll) != 0) continue;
        /* The loader overwrites the FirstThunk table with addresses, so the names come from the
           OriginalFirstThunk table. Both are walked in step: the name at index 3 belongs to the
           address at index 3. */
        const DWORD namesAt =
            entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
        const IMAGE_THUNK_DATA* names = (const IMAGE_THUNK_DATA*)(base + namesAt);
        IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            /* An import by ordinal has no name record to follow. */
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                (const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (strcmp((const char*)byName->Name, function) != 0) continue;
            DWORD protection;
            /* The table may sit in read-only memory once loaded, where the store below would
               fault. */
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &protection)) {
                return NULL;
            }
            void* original = (void*)slots->u1.Function;
            slots->u1.Function = (DWORD_PTR)replacement;
            /* Restores the old protection; the last argument is reused only because VirtualProtect
               demands somewhere to write. */
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return original;
        }
    }
    return NULL;
}

int WriteSpyStart(DriverLibrary* library) {
    /* Redirected once per process. A second pass would find SpyWriteFile in the table and save it
       as the real function, which would then call itself without end. */
    if (realWriteFile == NULL) {
        realWriteFile = (WriteFileFn)RedirectImport((HMODULE)library->handle, "KERNEL32.dll",
                                                    "WriteFile", (void*)SpyWriteFile);
        if (realWriteFile == NULL) return -1;
    }
    WriteSpyArm(1);
    return 0;
}

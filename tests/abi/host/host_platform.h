/* What the raw host needs from its platform: loading the driver library the
 * way a host does, a clock, and a spy on the library's writes to the port
 * (POSIX: write(2) interposed; Windows: the library's import of WriteFile
 * redirected). One implementation is linked in per platform. */
#ifndef NIVORA_ABI_HOST_PLATFORM_H
#define NIVORA_ABI_HOST_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "driver_abi.h"

typedef struct DriverLibrary {
    void* handle;
    GetInterfaceExport getInterface;
    GetVersionExport getVersion;
} DriverLibrary;

/* Loads the library and looks up both exports by name. 0 on success, else
 * the reason is in `error`. */
int load_driver(const char* path, DriverLibrary* library, char* error, size_t errorSize);

/* Releases the library; 0 when the loader accepted. */
int unload_driver(DriverLibrary* library);

/* Whether the loader still has the library (by the path it was loaded from)
 * mapped in this process. */
int driver_still_loaded(const char* path);

/* The full path the library should report as its own. 0 on success. */
int expected_module_path(const DriverLibrary* library, const char* path, char* out, size_t outSize);

/* Monotonic microseconds. */
uint64_t now_us(void);

/* Output without line-end translation, so checks compare bytes. */
void host_output_binary(void);

enum { kSpiedWriteBytes = 64, kSpiedWrites = 64 };

typedef struct SpiedWrite {
    uint64_t atUs;
    uint32_t length; /* as asked by the library; bytes beyond kSpiedWriteBytes are not kept */
    uint8_t bytes[kSpiedWriteBytes];
} SpiedWrite;

/* Starts recording every write the library makes to a device (not to the
 * host's own output). 0 when the spy could be put in place. */
int write_spy_start(DriverLibrary* library);
void write_spy_stop(void);
size_t write_spy_count(void);
const SpiedWrite* write_spy_entry(size_t index);

/* Shared by both spies: keeps one write while armed; arming clears the record. */
void write_spy_record(const void* bytes, size_t length);
void write_spy_arm(int on);

#endif

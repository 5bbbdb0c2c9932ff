/* The raw host on Linux: dlopen, and write(2) interposed. The executable is
 * linked with its symbols exported, so the library's calls of write() bind
 * to the definition below before the C library's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "host_platform.h"

int load_driver(const char* path, DriverLibrary* library, char* error, size_t errorSize) {
    memset(library, 0, sizeof *library);
    library->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library->handle == NULL) {
        snprintf(error, errorSize, "dlopen: %s", dlerror());
        return -1;
    }
    /* POSIX lets a function address pass through void*. */
    *(void**)&library->getInterface = dlsym(library->handle, "GetTTSInterface");
    *(void**)&library->getVersion = dlsym(library->handle, "GetTTSInterfaceVersion");
    if (library->getInterface == NULL || library->getVersion == NULL) {
        snprintf(error, errorSize, "an export is missing");
        return -1;
    }
    return 0;
}

int unload_driver(DriverLibrary* library) { return dlclose(library->handle); }

int driver_still_loaded(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == NULL) return 0;
    dlclose(handle);
    return 1;
}

int expected_module_path(const DriverLibrary* library, const char* path, char* out,
                         size_t outSize) {
    (void)library;
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == NULL || strlen(resolved) >= outSize) return -1;
    strcpy(out, resolved);
    return 0;
}

uint64_t now_us(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000u + (uint64_t)now.tv_nsec / 1000u;
}

void host_output_binary(void) {}

int write_spy_start(DriverLibrary* library) {
    (void)library;
    write_spy_arm(1);
    return 0;
}

/* Descriptors 0 to 2 are the host's own; anything else the library writes
 * to while the spy is armed is its port. */
ssize_t write(int fd, const void* bytes, size_t length) {
    if (fd > STDERR_FILENO) write_spy_record(bytes, length);
    return syscall(SYS_write, fd, bytes, length);
}

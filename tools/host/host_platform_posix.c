/* The host tool's platform backend on Linux: dlopen and clock_gettime. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "host_platform.h"

void* host_load_library(const char* path, char* error, int error_size) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) snprintf(error, (size_t)error_size, "%s", dlerror());
    return library;
}

GetInterfaceExport host_find_get_interface(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    GetInterfaceExport function = NULL;
    /* POSIX guarantees that a data pointer from dlsym converts to a function
     * pointer; copying the bytes says so without a cast C forbids. */
    if (symbol != NULL) memcpy(&function, &symbol, sizeof function);
    return function;
}

void host_unload_library(void* library) { dlclose(library); }

int64_t host_now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void host_sleep_ms(uint32_t milliseconds) {
    struct timespec rest = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {}
}

void host_prepare_stdout(void) {}

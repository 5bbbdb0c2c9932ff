/* The host's platform on Linux: dlopen and clock_gettime. */
#define _GNU_SOURCE /* RTLD_NOLOAD */

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "host_platform.h"

void* HostOpenLibrary(const char* path, char* error, size_t errorSize) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) snprintf(error, errorSize, "%s", dlerror());
    return library;
}

AnyFunction HostFindFunction(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    AnyFunction function = NULL;
    /* POSIX guarantees that a data pointer from dlsym converts to a function
     * pointer; copying the bytes says so without a cast C forbids. */
    if (symbol != NULL) memcpy(&function, &symbol, sizeof function);
    return function;
}

/* dlclose: 0 on success. */
int HostCloseLibrary(void* library) { return dlclose(library) == 0 ? 0 : -1; }

int HostLibraryStillLoaded(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (library == NULL) return 0;
    dlclose(library);
    return 1;
}

/* The library names itself by the resolved path it was loaded from. */
int HostLibraryFullPath(void* library, const char* path, char* out, size_t outSize) {
    (void)library;
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == NULL || strlen(resolved) >= outSize) return -1;
    memcpy(out, resolved, strlen(resolved) + 1);
    return 0;
}

uint64_t HostNowUs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000u + (uint64_t)now.tv_nsec / 1000u;
}

void HostSleepMs(uint32_t milliseconds) {
    struct timespec rest = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {}
}

/* POSIX streams never translate line ends. */
void HostBinaryOutput(FILE* stream) { (void)stream; }

void HostPortText(const char* port, char* out, size_t size) { snprintf(out, size, "%s", port); }

const char* HostDefaultLibrary(void) { return "libnivora.so"; }

void HostSettingsFileSeenByDriver(const char* path, char* out, size_t size) {
    snprintf(out, size, "%s", path);
}

int HostWholePath(const char* path, char* out, size_t size) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == NULL || strlen(resolved) >= size) return -1;
    memcpy(out, resolved, strlen(resolved) + 1);
    return 0;
}

int HostFileReadable(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0 || S_ISDIR(status.st_mode)) return 0;
    return access(path, R_OK) == 0;
}

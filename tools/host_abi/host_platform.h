/* What a host needs from its platform: the loader (open a library by path,
 * find a function in it by name, close it, ask about it), where the driver
 * looks for a settings file, a monotonic clock, a pause, and output that
 * passes its bytes unchanged. One backend per platform, chosen by the build:
 * host_platform_posix.c (dlopen), host_platform_win32.c (LoadLibraryA). */
#ifndef NIVORA_HOST_PLATFORM_H
#define NIVORA_HOST_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The driver library's file name, which the loader looks up where the
 * platform keeps libraries for a program: "nivora.dll" (the program's own
 * folder first) or "libnivora.so" (the program's run path, then the system's
 * library path). */
const char* HostDefaultLibrary(void);

/* Loads the library at `path`. An opaque handle, or NULL with the loader's
 * reason in `error` (terminated, at most `errorSize` bytes). */
void* HostOpenLibrary(const char* path, char* error, size_t errorSize);

/* The named function of a loaded library, or NULL when it has none. */
AnyFunction HostFindFunction(void* library, const char* name);

/* Releases the library; 0 when the loader accepted. */
int HostCloseLibrary(void* library);

/* Whether the loader still has the library (by the path it was loaded from)
 * mapped in this process. */
int HostLibraryStillLoaded(const char* path);

/* The full path the loaded library should report as its own, into `out`.
 * 0 on success; -1 when it cannot be named or does not fit. */
int HostLibraryFullPath(void* library, const char* path, char* out, size_t outSize);

/* The port text a host of this platform writes for `port`: a Windows host
 * may give the line's options after ':' ("COM5:9600,n,8,1"), which the driver
 * leaves aside; elsewhere the text is the device's path alone, which may hold
 * ':' itself. Terminated within `size`. */
void HostPortText(const char* port, char* out, size_t size);

/* The file the driver's settings reader opens for `path`: on Windows the
 * profile functions look for a name without a folder in the Windows folder,
 * not in the current one; elsewhere the path is opened as given. Terminated
 * within `size`. */
void HostSettingsFileSeenByDriver(const char* path, char* out, size_t size);

/* `path` as a whole path from the root, resolved against the current
 * folder; 0 on success, -1 when it cannot be made (on POSIX also when
 * nothing is there) or does not fit. */
int HostWholePath(const char* path, char* out, size_t size);

/* Whether a file (not a folder) can be opened for reading at `path`. */
int HostFileReadable(const char* path);

/* Microseconds on a clock that never goes back. */
uint64_t HostNowUs(void);

void HostSleepMs(uint32_t milliseconds);

/* Makes `stream` write its bytes unchanged (no CR before LF), so that what
 * a reader compares is what was printed. */
void HostBinaryOutput(FILE* stream);

#ifdef __cplusplus
}
#endif

#endif

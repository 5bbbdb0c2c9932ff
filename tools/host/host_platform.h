/* What the host tool needs from the platform: load the driver library and
 * find its entry point, a monotonic clock, a pause, and stdout that writes
 * exactly the bytes it is given. One backend per platform, chosen by the
 * build (host_platform_posix.c, host_platform_win32.c). */
#ifndef NIVORA_HOST_PLATFORM_H
#define NIVORA_HOST_PLATFORM_H

#include <stdint.h>

/* The export that hands out the driver object: stores its address through
 * the argument and returns 0. A plain C function in both libraries. */
typedef int32_t (*GetInterfaceExport)(void** object);

/* Loads the library at `path`. Returns an opaque handle, or NULL with a
 * reason written to `error` (at most `error_size` bytes, terminated). */
void* host_load_library(const char* path, char* error, int error_size);

/* The named export of a loaded library, or NULL when it has none. */
GetInterfaceExport host_find_get_interface(void* library, const char* name);

/* Unloads the library; its static driver object is destroyed with it. */
void host_unload_library(void* library);

/* Milliseconds on a clock that never goes back. */
int64_t host_now_ms(void);

void host_sleep_ms(uint32_t milliseconds);

/* Makes stdout write its bytes unchanged (no CR before LF). */
void host_prepare_stdout(void);

#endif

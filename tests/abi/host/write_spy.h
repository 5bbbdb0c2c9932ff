/* A spy on the driver library's writes to its port, for the raw host: every
 * write the library makes to a device (not to the host's own output) is kept
 * with the time it was asked for. One hook per platform, chosen by the build:
 * write_spy_posix.c interposes write(2), write_spy_win32.c redirects the
 * library's import of KERNEL32's WriteFile. */
#ifndef NIVORA_ABI_WRITE_SPY_H
#define NIVORA_ABI_WRITE_SPY_H

#include <stddef.h>
#include <stdint.h>

#include "host_abi.h"

enum { kSpiedWriteBytes = 64, kSpiedWrites = 64 };

typedef struct SpiedWrite {
    uint64_t atUs;
    uint32_t length; /* as asked by the library; bytes beyond kSpiedWriteBytes are not kept */
    uint8_t bytes[kSpiedWriteBytes];
} SpiedWrite;

/* Starts recording, from an empty record. 0 when the spy could be put in
 * place. */
int WriteSpyStart(DriverLibrary* library);
void WriteSpyStop(void);
size_t WriteSpyCount(void);
/* The write at `index`, or NULL past the last one. */
const SpiedWrite* WriteSpyEntry(size_t index);

/* For the platforms' hooks: keeps one write while armed; arming clears the
 * record. */
void WriteSpyRecord(const void* bytes, size_t length);
void WriteSpyArm(int on);

#endif

/* The write spy on Linux: write(2) interposed. The executable is linked with
 * its symbols exported, so the library's calls of write() bind to the
 * definition below before the C library's. */
#define _GNU_SOURCE
#include <sys/syscall.h>
#include <unistd.h>

#include "write_spy.h"

int WriteSpyStart(DriverLibrary* library) {
    (void)library;
    WriteSpyArm(1);
    return 0;
}

/* Descriptors 0 to 2 are the host's own; anything else the library writes
 * to while the spy is armed is its port. */
ssize_t write(int fd, const void* bytes, size_t length) {
    if (fd > STDERR_FILENO) WriteSpyRecord(bytes, length);
    return syscall(SYS_write, fd, bytes, length);
}

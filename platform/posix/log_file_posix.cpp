// The log-file seam on POSIX: open(2) without blocking, refusing what fstat
// does not call a regular file; flock(2) without waiting, tried again for a
// few milliseconds; write(2) with O_APPEND, so that each line lands whole at
// the end whoever else writes; the rotation copied with pread(2) and ended
// with ftruncate(2). The handle is the descriptor plus one, so that 0 is none.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log_file.h"

namespace nivora::platform {

namespace {

constexpr long kLockRetryPauseNs = 100 * 1000;
constexpr std::int64_t kNsPerMs = 1000 * 1000;
constexpr std::size_t kCopyChunk = 8192;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as fopen() makes files

int Descriptor(LogFile file) { return static_cast<int>(file - 1); }
LogFile HandleOf(int fd) { return static_cast<LogFile>(fd) + 1; }

std::int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 * kNsPerMs + now.tv_nsec;
}

bool IsRegular(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Opens `path` with `flags`, when it is a regular file or missing (and
// `flags` make it). What exists and is no regular file is not even opened:
// opening a FIFO for writing can wait for a reader, and opening a device can
// do something. O_NONBLOCK and the fstat() after the open cover a path that
// changes in between.
int OpenRegular(const char* path, int flags, LogOpenFailure& failure) {
    struct stat status {};
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
        failure = LogOpenFailure::kNotAFile;
        return -1;
    }
    const int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        failure = errno == EISDIR || errno == ENXIO ? LogOpenFailure::kNotAFile
                                                    : LogOpenFailure::kCannotOpen;
        return -1;
    }
    if (!IsRegular(fd)) {
        close(fd);
        failure = LogOpenFailure::kNotAFile;
        return -1;
    }
    failure = LogOpenFailure::kNone;
    return fd;
}

bool WriteAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies the whole of `from` into `to`, from its first byte.
bool CopyContent(int from, int to) {
    char chunk[kCopyChunk];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(from, chunk, sizeof chunk, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!WriteAll(to, chunk, static_cast<std::size_t>(got))) return false;
        offset += got;
    }
}

}  // namespace

LogFile OpenLogFile(const char* path, LogOpenFailure& failure) {
    const int fd = OpenRegular(path, O_RDWR | O_APPEND | O_CREAT, failure);
    return fd < 0 ? kNoLogFile : HandleOf(fd);
}

void CloseLogFile(LogFile file) { static_cast<void>(close(Descriptor(file))); }

bool LockLogFile(LogFile file) {
    const std::int64_t deadline = NowNs() + kLogLockPatienceMs * kNsPerMs;
    for (;;) {
        if (flock(Descriptor(file), LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || NowNs() >= deadline) return false;
        const timespec pause{0, kLockRetryPauseNs};
        nanosleep(&pause, nullptr);
    }
}

void UnlockLogFile(LogFile file) { static_cast<void>(flock(Descriptor(file), LOCK_UN)); }

bool LogFileSize(LogFile file, std::uint64_t& size) {
    struct stat status {};
    if (fstat(Descriptor(file), &status) != 0) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool AppendToLogFile(LogFile file, const char* bytes, std::size_t size) {
    return WriteAll(Descriptor(file), bytes, size);
}

bool MoveLogContentTo(LogFile file, const char* oldPath) {
    LogOpenFailure failure = LogOpenFailure::kNone;
    const int old = OpenRegular(oldPath, O_WRONLY | O_CREAT | O_TRUNC, failure);
    if (old < 0) return false;
    const bool copied = CopyContent(Descriptor(file), old);
    const bool closed = close(old) == 0;
    return copied && closed && ftruncate(Descriptor(file), 0) == 0;
}

}  // namespace nivora::platform

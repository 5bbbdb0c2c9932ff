// The log-file seam: the file the diagnostic log appends its lines to, which
// other processes may log into at the same time (a screen reader and a
// speech server, say). Nothing here waits on anyone: a path that is no
// regular file (a FIFO, a pipe, a device), where an open or a write could
// wait for a reader, is refused before it is written to, and the lock that
// keeps the processes' lines and rotations apart is given up after a few
// milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nivora::platform {

// An open log file. kNoLogFile is 0, the value of state zeroed at load.
using LogFile = std::intptr_t;
constexpr LogFile kNoLogFile = 0;

// Why a log file was not opened.
enum class LogOpenFailure : std::uint8_t {
    kNone,
    kNotAFile,    // the path names something other than a regular file
    kCannotOpen,  // a missing folder, no permission, ...
};

// Opens the regular file at `path` (made when missing) for appending, reading
// and emptying; kNoLogFile, with `failure` set, when there is none to open.
LogFile OpenLogFile(const char* path, LogOpenFailure& failure);
void CloseLogFile(LogFile file);

// The lock that every process logging into the file takes around each line
// and each rotation. False when another process held it throughout a few
// milliseconds (kLogLockPatienceMs); then nothing is locked.
constexpr std::uint32_t kLogLockPatienceMs = 5;
bool LockLogFile(LogFile file);
void UnlockLogFile(LogFile file);

// The file's size now, as every process sees it; false when it cannot be told.
bool LogFileSize(LogFile file, std::uint64_t& size);

// Appends `size` bytes at the end of the file in one write; false when not
// all of them went.
bool AppendToLogFile(LogFile file, const char* bytes, std::size_t size);

// Copies the file's content over the regular file at `oldPath` (made when
// missing), then empties the file: the rotation of a file at its cap, made
// under the lock. Every process keeps writing to the same file, so none is
// left holding one that was renamed away. False when `oldPath` cannot be
// written, or the file cannot be emptied.
bool MoveLogContentTo(LogFile file, const char* oldPath);

}  // namespace nivora::platform

// The log-file seam over KERNEL32: CreateFileA shared for reading, writing
// and deleting, so that other processes log into the same file; GetFileType
// refuses what is no disk file (a named pipe \\.\pipe\..., a FIFO reached
// through Wine's Z: drive, a device such as NUL or COM1), whose writes could
// wait for a reader. Lines are written at the end of the file; the lock is
// one byte far past any content (LockFileEx), so it keeps no reader out.
#include <windows.h>

#include "platform/log_file.h"

namespace nivora::platform {

namespace {

// Where the lock byte lies: past any file a log could grow to.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kCopyChunk = 8192;

HANDLE HandleOf(LogFile file) { return reinterpret_cast<HANDLE>(file); }

OVERLAPPED LockPlace() {
    OVERLAPPED place{};
    place.OffsetHigh = kLockOffsetHigh;
    return place;
}

// Opens `path` with `access` and `disposition` when it is a disk file; the
// handle, or INVALID_HANDLE_VALUE with `failure` set.
HANDLE OpenDiskFile(const char* path, DWORD access, DWORD disposition, LogOpenFailure& failure) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        failure = LogOpenFailure::kNotAFile;
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle =
        CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failure = LogOpenFailure::kCannotOpen;
        return INVALID_HANDLE_VALUE;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        failure = LogOpenFailure::kNotAFile;
        return INVALID_HANDLE_VALUE;
    }
    failure = LogOpenFailure::kNone;
    return handle;
}

// An OVERLAPPED that places a read or write at `offset` (kAtEnd: a write at
// the end of the file, all ones).
constexpr ULONGLONG kAtEnd = ~ULONGLONG{0};

OVERLAPPED At(ULONGLONG offset) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return place;
}

// WriteFile until all `size` bytes are written from `offset` on.
bool WriteAll(HANDLE handle, const char* bytes, DWORD size, ULONGLONG offset) {
    while (size > 0) {
        OVERLAPPED place = At(offset);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, size, &written, &place) || written == 0) return false;
        bytes += written;
        size -= written;
        if (offset != kAtEnd) offset += written;
    }
    return true;
}

// Copies the whole of `from` into `to`, from its first byte.
bool CopyContent(HANDLE from, HANDLE to) {
    char chunk[kCopyChunk];
    ULONGLONG offset = 0;
    for (;;) {
        DWORD got = 0;
        OVERLAPPED place = At(offset);
        if (!ReadFile(from, chunk, sizeof chunk, &got, &place)) {
            return GetLastError() == ERROR_HANDLE_EOF;
        }
        if (got == 0) return true;
        if (!WriteAll(to, chunk, got, offset)) return false;
        offset += got;
    }
}

ULONGLONG Milliseconds(LARGE_INTEGER ticks, LARGE_INTEGER frequency) {
    return static_cast<ULONGLONG>(ticks.QuadPart) * 1000 /
           static_cast<ULONGLONG>(frequency.QuadPart);
}

}  // namespace

LogFile OpenLogFile(const char* path, LogOpenFailure& failure) {
    const HANDLE handle =
        OpenDiskFile(path, FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | SYNCHRONIZE |
                               FILE_READ_ATTRIBUTES,
                     OPEN_ALWAYS, failure);
    return handle == INVALID_HANDLE_VALUE ? kNoLogFile : reinterpret_cast<LogFile>(handle);
}

void CloseLogFile(LogFile file) { CloseHandle(HandleOf(file)); }

bool LockLogFile(LogFile file) {
    LARGE_INTEGER frequency{}, start{}, now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (;;) {
        OVERLAPPED place = LockPlace();
        if (LockFileEx(HandleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &place)) {
            return true;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION) return false;
        QueryPerformanceCounter(&now);
        if (Milliseconds(now, frequency) - Milliseconds(start, frequency) >= kLogLockPatienceMs) {
            return false;
        }
        Sleep(0);
    }
}

void UnlockLogFile(LogFile file) {
    OVERLAPPED place = LockPlace();
    UnlockFileEx(HandleOf(file), 0, 1, 0, &place);
}

bool LogFileSize(LogFile file, std::uint64_t& size) {
    LARGE_INTEGER found{};
    if (!GetFileSizeEx(HandleOf(file), &found)) return false;
    size = static_cast<std::uint64_t>(found.QuadPart);
    return true;
}

bool AppendToLogFile(LogFile file, const char* bytes, std::size_t size) {
    return WriteAll(HandleOf(file), bytes, static_cast<DWORD>(size), kAtEnd);
}

bool MoveLogContentTo(LogFile file, const char* oldPath) {
    LogOpenFailure failure = LogOpenFailure::kNone;
    const HANDLE old = OpenDiskFile(oldPath, GENERIC_WRITE, CREATE_ALWAYS, failure);
    if (old == INVALID_HANDLE_VALUE) return false;
    const bool copied = CopyContent(HandleOf(file), old);
    const bool closed = CloseHandle(old) != 0;
    LARGE_INTEGER start{};
    return copied && closed && SetFilePointerEx(HandleOf(file), start, nullptr, FILE_BEGIN) &&
           SetEndOfFile(HandleOf(file));
}

}  // namespace nivora::platform

/*
 * Answers file calls for one fixed path from memory and hands calls on unrelated paths and
 * descriptors to the __real_ functions. A Hold function first picks what the path stands for; stat
 * and open then match by path, while fstat, read and close match by the descriptor that Open gave
 * out. The wrappers share the one object File() returns, without locking. A Hold function belongs
 * before the open, since only Open rewinds the offset.
 */
#include "fuzz/memory_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"

extern "C" int __real_stat(const char* path, struct stat* status);
extern "C" int __real_fstat(int fd, struct stat* status);
extern "C" int __real_open(const char* path, int flags, ...);
extern "C" ssize_t __real_read(int fd, void* buffer, std::size_t count);
extern "C" int __real_close(int fd);

namespace nivora::fuzz {

namespace {

constexpr char kFolder[] = "/nonexistent/nivora-fuzz";
constexpr char kPath[] = "/nonexistent/nivora-fuzz/settings.ini";
// The size an unreadable file claims, so that the reader tries to read it.
constexpr off_t kUnreadableSize = 4096;

constexpr std::size_t kLongestName = 4095;
// Static storage starts as zeros and the fill covers only the first 4095 bytes, so the last one
// stays the terminator.
char nameTooLong[kLongestName + 1];

}  // namespace

const char* MemoryFile::Hold(const std::uint8_t* bytes, std::size_t size, std::size_t shortRead) {
    kind_ = Kind::kFile;
    bytes_ = bytes;
    size_ = size;
    shortRead_ = shortRead;
    return kPath;
}

const char* MemoryFile::HoldMissing() {
    kind_ = Kind::kMissing;
    return kPath;
}

const char* MemoryFile::HoldUnreadable() {
    kind_ = Kind::kUnreadable;
    size_ = 0;
    return kPath;
}

const char* MemoryFile::HoldFifo() {
    kind_ = Kind::kFifo;
    size_ = 0;
    return kPath;
}

const char* MemoryFile::NameTooLong(std::size_t length) {
    if (nameTooLong[0] == '\0') std::memset(nameTooLong, 'n', kLongestName);
    // The upper bound also keeps the returned pointer inside the buffer: length 256 gives offset
    // 3839, leaving 256 letters before the terminator.
    Require(length > NAME_MAX && length <= kLongestName, "a name too long, but not too long a path");
    // The path is the buffer's last `length` bytes, so that it is recognised by its address.
    return nameTooLong + kLongestName - length;
}

bool MemoryFile::IsPath(const char* path) { return std::strcmp(path, kPath) == 0; }
bool MemoryFile::IsFolder(const char* path) { return std::strcmp(path, kFolder) == 0; }
bool MemoryFile::IsNameTooLong(const char* path) {
    const auto at = reinterpret_cast<std::uintptr_t>(path);
    const auto start = reinterpret_cast<std::uintptr_t>(nameTooLong);
    // Compares addresses and never reads the text, so null is accepted and an equal string stored
    // elsewhere does not match.
    return at >= start && at < start + kLongestName;
}

int MemoryFile::LookUp(struct stat* status) {
    ++looks_;
    if (kind_ == Kind::kMissing) {
        errno = ENOENT;
        return -1;
    }
    return Status(status);
}

int MemoryFile::Status(struct stat* status) const {
    // Clears the fields not set below, so the caller sees zeros and not leftover memory.
    std::memset(status, 0, sizeof *status);
    status->st_mode = (kind_ == Kind::kFifo ? S_IFIFO : S_IFREG) | 0644;
    status->st_size = kind_ == Kind::kUnreadable ? kUnreadableSize : static_cast<off_t>(size_);
    return 0;
}

// A descriptor that stands for the file while it is open: a real one, on
// /dev/null, so that no other open() can hand out its number.
int MemoryFile::Open() {
    Require(!open_, "the reader opens the settings file once at a time");
    Require(kind_ != Kind::kFifo, "the reader never opens what is not a regular file");
    ++opens_;
    if (kind_ == Kind::kMissing) {
        errno = ENOENT;
        return -1;
    }
    // Opened once and kept: Close only clears open_, so later openings reuse the same number.
    if (fd_ < 0) fd_ = __real_open("/dev/null", O_RDONLY | O_CLOEXEC);
    Require(fd_ >= 0, "a descriptor can be reserved");
    open_ = true;
    offset_ = 0;
    readsMade_ = 0;
    return fd_;
}

ssize_t MemoryFile::Read(void* buffer, std::size_t count) {
    if (kind_ == Kind::kUnreadable) {
        errno = EIO;
        return -1;
    }
    // With 20 bytes held, shortRead 3 and count 8, the reads give 3, 3, 3, 3, 8 and then 0, the
    // end of the file.
    if (readsMade_++ < kShortReads && shortRead_ != 0 && count > shortRead_) count = shortRead_;
    const std::size_t left = size_ - offset_;
    const std::size_t taken = count < left ? count : left;
    // An empty file may come with a null pointer, which memcpy must not get even for zero bytes.
    if (taken > 0) std::memcpy(buffer, bytes_ + offset_, taken);
    offset_ += taken;
    return static_cast<ssize_t>(taken);
}

MemoryFile& File() {
    static MemoryFile file;
    return file;
}

}  // namespace nivora::fuzz

extern "C" {

int __wrap_stat(const char* path, struct stat* status) {
    using nivora::fuzz::MemoryFile;
    // Comes before the null checks because it needs none; strcmp in the tests below does.
    if (MemoryFile::IsNameTooLong(path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (path != nullptr && MemoryFile::IsPath(path)) return nivora::fuzz::File().LookUp(status);
    if (path != nullptr && MemoryFile::IsFolder(path)) {
        std::memset(status, 0, sizeof *status);
        status->st_mode = S_IFDIR | 0755;
        return 0;
    }
    return __real_stat(path, status);
}

int __wrap_fstat(int fd, struct stat* status) {
    if (nivora::fuzz::File().Owns(fd)) return nivora::fuzz::File().Status(status);
    return __real_fstat(fd, status);
}

int __wrap_open(const char* path, int flags, ...) {
    if (nivora::fuzz::MemoryFile::IsNameTooLong(path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (path != nullptr && nivora::fuzz::MemoryFile::IsPath(path)) {
        return nivora::fuzz::File().Open();
    }
    mode_t mode = 0;
    // The mode argument is read only when the flags call for one, as fetching an absent argument
    // is undefined. O_TMPFILE spans several bits, some shared with O_DIRECTORY, so all of them
    // must match.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return __real_open(path, flags, mode);
}

ssize_t __wrap_read(int fd, void* buffer, std::size_t count) {
    if (nivora::fuzz::File().Owns(fd)) return nivora::fuzz::File().Read(buffer, count);
    return __real_read(fd, buffer, count);
}

int __wrap_close(int fd) {
    // Owned descriptors never reach the real close, which would free the reserved number for
    // another open.
    if (!nivora::fuzz::File().Owns(fd)) return __real_close(fd);
    nivora::fuzz::File().Close();
    return 0;
}
}

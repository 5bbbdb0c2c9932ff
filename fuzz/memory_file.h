// A settings file in memory, for the targets that read one. The reader's
// stat(), open(), fstat(), read() and close() are wrapped at link time
// (-Wl,--wrap, see CMakeLists.txt): the wrappers serve one path, which names
// no real file, from bytes the target holds, and pass every other call
// through. Even on tmpfs, the system calls of each read of a file (stat,
// open, read to the end, close) cost as much as parsing a typical input.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace nivora::fuzz {

class MemoryFile {
public:
    // Serves these bytes (kept by the caller) until the next Hold. The first
    // kShortReads read(2) calls of each opening hand out at most
    // `shortRead` bytes (0: as many as asked), as a pipe or a slow file
    // system may, so that even a small file crosses the reader's chunks and
    // splits its first bytes; the later ones all they are asked for.
    // Answers the path that reads them.
    const char* Hold(const std::uint8_t* bytes, std::size_t size, std::size_t shortRead = 0);
    static constexpr int kShortReads = 4;
    // The same path names, without a system call, a file that does not exist
    // (stat(2) and open(2) fail with ENOENT), one that opens but cannot be
    // read (read(2) fails with EIO), or a FIFO, which the reader must never
    // open: with no writer, opening it would wait.
    const char* HoldMissing();
    const char* HoldUnreadable();
    const char* HoldFifo();
    // A path of `length` (below 4096) bytes in one name, too long for any
    // file system (a name has at most 255): stat(2) and open(2) fail with
    // ENAMETOOLONG, as the kernel would answer them, without the system
    // call, which for a name this long costs microseconds.
    static const char* NameTooLong(std::size_t length);

    // How often the reader has looked the path up with stat(), and opened it.
    unsigned long Looks() const { return looks_; }
    unsigned long Opens() const { return opens_; }
    // Whether it is open now.
    bool IsOpen() const { return open_; }

    // The wrappers' side. The path's folder exists, so that a missing file
    // there is one the reader takes for an empty file.
    static bool IsPath(const char* path);
    static bool IsFolder(const char* path);
    static bool IsNameTooLong(const char* path);
    int LookUp(struct stat* status);  // stat(): -1 with errno set when it does not exist
    int Status(struct stat* status) const;  // fstat() of the open file
    int Open();  // -1 with errno set when it does not exist
    bool Owns(int fd) const { return open_ && fd == fd_; }
    ssize_t Read(void* buffer, std::size_t count);
    void Close() { open_ = false; }

private:
    enum class Kind { kFile, kMissing, kUnreadable, kFifo };

    Kind kind_ = Kind::kFile;
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t shortRead_ = 0;
    int readsMade_ = 0;  // since the file was opened
    std::size_t offset_ = 0;
    int fd_ = -1;
    bool open_ = false;
    unsigned long looks_ = 0;
    unsigned long opens_ = 0;
};

// The one settings file in memory.
MemoryFile& File();

}  // namespace nivora::fuzz

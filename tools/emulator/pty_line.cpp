#include "pty_line.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "replace_path.h"

namespace nivora::emulator {
namespace {

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Sets O_NONBLOCK and FD_CLOEXEC; on the emulator's own descriptions only,
// so the driver's opens of the slave are not changed.
bool MakeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// A pty refuses a large write while it still has room for a small one, so a
// fill writes large blocks first and then ever smaller ones down to single
// bytes, leaving no room a driver's packet could use.
constexpr std::size_t kFillBlockSizes[] = {4096, 256, 16, 1};

// The master's input queue is the kernel's line-discipline buffer of 4096
// bytes, one of them always kept free.
constexpr int kMasterQueueBytes = 4095;

}  // namespace

PtyLine::~PtyLine() { Close(); }

bool PtyLine::Open(std::string& error) {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        error = SystemError("openpty");
        return false;
    }
    slavePath_ = name;
    if (!MakeNonBlocking(master_) || !MakeNonBlocking(slave_)) {
        error = SystemError("fcntl");
        return false;
    }
    return linkPath_.empty() || PublishLink(linkPath_, error);
}

bool PtyLine::PublishLink(const std::string& linkPath, std::string& error) {
    auto isLink = [](mode_t mode) { return S_ISLNK(mode); };
    if (!ClearForReplacement(linkPath, isLink, "a symbolic link", error)) return false;
    if (::symlink(slavePath_.c_str(), linkPath.c_str()) != 0) {
        error = SystemError(("symlink " + linkPath).c_str());
        return false;
    }
    linkPath_ = linkPath;
    return true;
}

void PtyLine::Close() {
    if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
}

long PtyLine::ReadAvailable(std::uint8_t* buffer, std::size_t size) {
    if (master_ < 0 || size == 0) return 0;
    const ssize_t n = ::read(master_, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

bool PtyLine::WriteByte(std::uint8_t byte) { return WriteBytes(&byte, 1) == 1; }

std::size_t PtyLine::WriteBytes(const std::uint8_t* bytes, std::size_t count) {
    std::size_t written = 0;
    while (master_ >= 0 && written < count) {
        const ssize_t n = ::write(master_, bytes + written, count - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    return written;
}

// tcflow: 0 on success; a closed line has no output to suspend.
void PtyLine::SuspendOutput() {
    if (slave_ >= 0) static_cast<void>(::tcflow(slave_, TCOOFF));
}

void PtyLine::ResumeOutput() {
    if (slave_ >= 0) static_cast<void>(::tcflow(slave_, TCOON));
}

std::size_t PtyLine::FillToward(std::uint8_t filler) {
    if (slave_ < 0) return 0;
    const std::vector<std::uint8_t> block(kFillBlockSizes[0], filler);
    std::size_t total = 0;
    for (const std::size_t size : kFillBlockSizes) {
        for (;;) {
            const ssize_t n = ::write(slave_, block.data(), size);
            if (n > 0) {
                total += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
    }
    return total;
}

// FIONREAD: 0 on success, with the count of bytes waiting to be read.
bool PtyLine::MasterQueueFull() const {
    int waiting = 0;
    return master_ >= 0 && ::ioctl(master_, FIONREAD, &waiting) == 0 &&
           waiting >= kMasterQueueBytes;
}

// The bytes toward the master wait in two places: the pty's buffer, which a
// purge of the slave's output empties, and the master's own input queue,
// which only a flush of the master's input does.
void PtyLine::DiscardUnread() {
    if (master_ < 0) return;
    static_cast<void>(::tcflush(slave_, TCOFLUSH));
    static_cast<void>(::tcflush(master_, TCIFLUSH));
}

}  // namespace nivora::emulator

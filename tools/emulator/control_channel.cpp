#include "control_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "replace_path.h"

namespace nivora::emulator {
namespace {

constexpr std::size_t kReadChunk = 512;
// A command is a few words; a longer run without a newline is taken as a line
// of its own, so a writer that never ends its line cannot make us hoard it.
constexpr std::size_t kLongestLine = 1024;

}  // namespace

ControlChannel::~ControlChannel() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

bool ControlChannel::Open(const std::string& path, std::string& error) {
    auto isPipe = [](mode_t mode) { return S_ISFIFO(mode); };
    if (!ClearForReplacement(path, isPipe, "a named pipe", error)) return false;
    if (::mkfifo(path.c_str(), 0600) != 0) {
        error = "mkfifo " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    // Read and write (Linux allows it on a FIFO): with a writer always there,
    // poll never reports a hang-up between two writers' commands.
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = "open " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<std::string> ControlChannel::TakeLines() {
    char chunk[kReadChunk];
    for (ssize_t n; (n = ::read(fd_, chunk, sizeof chunk)) > 0;)
        pending_.append(chunk, static_cast<std::size_t>(n));
    std::vector<std::string> lines;
    for (std::size_t newline; (newline = pending_.find('\n')) != std::string::npos;) {
        lines.push_back(pending_.substr(0, newline));
        pending_.erase(0, newline + 1);
    }
    if (pending_.size() >= kLongestLine) {
        lines.push_back(pending_);
        pending_.clear();
    }
    return lines;
}

}  // namespace nivora::emulator

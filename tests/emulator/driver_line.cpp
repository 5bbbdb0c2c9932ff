/*
 * Moves bytes over a terminal opened non-blocking, so that poll does the waiting and not the write
 * or read itself. The descriptor is opened and set up in the constructor, shared by the calls and
 * closed in the destructor. Writing goes through WriteNow, which makes one attempt; Send waits for
 * room between attempts, while WriteUntilFull stops at the first that takes nothing. Each wait
 * turns its time-out into one deadline at the start, so retries do not lengthen it.
 */
#include "driver_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "tests/support/emulator_process.h"

namespace nivora::emulator {
namespace {

using test::Clock;
using test::EmulatorProcess;
using test::TimeLeft;

// Waits for `events` on fd up to `deadline`; true when ready.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(TimeLeft(deadline).count()));
        // poll also reports errors and hang-ups nobody asked for, so being woken is not enough: a
        // line that only hung up counts as not ready.
        if (ready > 0) return (entry.revents & events) != 0;
        if (ready == 0 || errno != EINTR) return false;
    }
}

}  // namespace

DriverLine::DriverLine(const std::string& path, Modes modes)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    if (fd_ < 0 || modes == Modes::kAsFound) return;
    termios tio{};
    if (::tcgetattr(fd_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
}

DriverLine::~DriverLine() {
    if (fd_ >= 0) ::close(fd_);
}

void DriverLine::Send(const std::string& bytes) {
    std::size_t sent = 0;
    const auto deadline = Clock::now() + EmulatorProcess::kReadTimeout;
    while (sent < bytes.size()) {
        const long n = WriteNow(bytes.substr(sent));
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if ((n < 0 && errno != EAGAIN) || !WaitFor(fd_, POLLOUT, deadline)) {
            break;
        }
    }
    ASSERT_EQ(sent, bytes.size()) << "the line did not take every byte";
}

long DriverLine::WriteNow(const std::string& bytes) {
    for (;;) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

std::size_t DriverLine::WriteUntilFull(const std::string& chunk) {
    std::size_t total = 0;
    // The last write's errno is left for the caller, who can tell a full line, EAGAIN, from a
    // failure.
    for (long n; (n = WriteNow(chunk)) > 0;) total += static_cast<std::size_t>(n);
    return total;
}

bool DriverLine::WaitForRoom(test::Milliseconds timeout) {
    return WaitFor(fd_, POLLOUT, Clock::now() + timeout);
}

bool DriverLine::WaitUntilFull(test::Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Looks before checking the deadline, so a zero time-out still gets one look.
        if (!WaitForRoom(test::Milliseconds(0))) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
}

Bytes DriverLine::Read(std::size_t count, test::Milliseconds timeout) {
    Bytes bytes;
    const auto deadline = Clock::now() + timeout;
    while (bytes.size() < count && WaitFor(fd_, POLLIN, deadline)) {
        std::uint8_t b;
        // One byte at a time, so nothing beyond count is taken and later bytes stay for the next
        // call.
        const ssize_t n = ::read(fd_, &b, 1);
        if (n == 1) {
            bytes.push_back(b);
        } else if (n == 0 || errno != EAGAIN) {
            break;  // the end of the line
        }
    }
    return bytes;
}

std::vector<int> DriverLine::ReadMarks(std::size_t count) {
    const Bytes bytes = Read(count, EmulatorProcess::kReadTimeout);
    return std::vector<int>(bytes.begin(), bytes.end());
}

}  // namespace nivora::emulator

#include "tests/pty/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace nivora::pty {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on `fd` until `deadline`; true when ready.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// One read of what is waiting at the master; false when nothing came in time.
bool ReadSome(int master, Bytes& into, std::size_t most, Clock::time_point deadline) {
    if (!WaitFor(master, POLLIN, deadline)) return false;
    std::uint8_t chunk[4096];
    const std::size_t wanted = most < sizeof chunk ? most : sizeof chunk;
    const ssize_t got = read(master, chunk, wanted);
    // A pty can report input ready and still have none to hand over yet;
    // that is not the end of the line: wait again, up to the deadline.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (got <= 0) return false;
    into.insert(into.end(), chunk, chunk + got);
    return true;
}

}  // namespace

PtyPair::PtyPair() {
    char name[256];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        std::abort();
    }
    slavePath_ = name;
    // The slave stays as the kernel leaves a fresh tty (IXON, ICRNL, OPOST,
    // ECHO, ICANON on), as a real port is: whoever opens it as a port must
    // set every flag it relies on. The master needs nothing: it carries the
    // bytes as they are, and the kernel applies a termios call made on it to
    // the slave.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() { HangUp(); }

void PtyPair::SendFromFarEnd(const Bytes& bytes) {
    std::size_t sent = 0;
    const auto deadline = Clock::now() + milliseconds(5000);
    while (sent < bytes.size() && Clock::now() < deadline) {
        const ssize_t done = write(master_, bytes.data() + sent, bytes.size() - sent);
        if (done > 0) {
            sent += static_cast<std::size_t>(done);
        } else if (done < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        } else {
            WaitFor(master_, POLLOUT, deadline);
        }
    }
}

Bytes PtyPair::ReceiveAtFarEnd(std::size_t count, milliseconds limit) {
    Bytes received;
    const auto deadline = Clock::now() + limit;
    while (received.size() < count &&
           ReadSome(master_, received, count - received.size(), deadline)) {}
    return received;
}

Bytes PtyPair::ReceiveUntil(std::uint8_t byte, milliseconds limit) {
    Bytes received;
    const auto deadline = Clock::now() + limit;
    // One byte at a time, so that nothing after `byte` is taken from the line.
    while (ReadSome(master_, received, 1, deadline)) {
        if (received.back() == byte) break;
    }
    return received;
}

Bytes PtyPair::ReceiveUntilQuiet(milliseconds quiet) {
    Bytes received;
    const auto limit = Clock::now() + milliseconds(10000);
    while (Clock::now() < limit &&
           ReadSome(master_, received, static_cast<std::size_t>(-1), Clock::now() + quiet)) {}
    return received;
}

bool PtyPair::WaitUntilDriverCanRead(milliseconds limit) const {
    return WaitFor(slave_, POLLIN, Clock::now() + limit);
}

void PtyPair::HangUp() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
}

LineFiller::LineFiller(const std::string& slavePath, std::uint8_t filler)
    : fd_(open(slavePath.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK)), filler_(filler) {
    if (fd_ < 0) {
        std::perror("LineFiller: open");
        std::abort();
    }
    thread_ = std::thread([this] { Fill(); });
    // Until a write would find no room, so that the driver's next write
    // meets a full line.
    const auto deadline = Clock::now() + milliseconds(5000);
    while (!filled_) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "LineFiller: the line never filled\n");
            std::abort();
        }
        std::this_thread::yield();
    }
}

LineFiller::~LineFiller() {
    stop_ = true;
    thread_.join();
    // What the filler left unread goes with it.
    static_cast<void>(tcflush(fd_, TCOFLUSH));
    close(fd_);
}

// Writes whenever there is room, looking again every millisecond: a purge
// wakes no writer that waits, and the driver pauses 5 ms before it tries
// again. A pty refuses a large write while it still has room for a small
// one, so each round writes large blocks first and then ever smaller ones
// down to single bytes, leaving no room a driver's packet could use.
void LineFiller::Fill() {
    const Bytes block(4096, filler_);
    constexpr std::size_t kSizes[] = {4096, 256, 16, 1};
    while (!stop_) {
        for (std::size_t size : kSizes) {
            while (!stop_ && write(fd_, block.data(), size) > 0) {}
            if (errno != EAGAIN && errno != EINTR) return;
        }
        filled_ = true;
        pollfd entry{fd_, POLLOUT, 0};
        static_cast<void>(poll(&entry, 1, 1));
    }
}

}  // namespace nivora::pty

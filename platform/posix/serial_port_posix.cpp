// The port seam over POSIX termios, so the native library drives a real
// serial device or a pseudo-terminal. The port is opened non-blocking and
// every wait is a poll() bounded by the port's time-outs, which keep their
// Win32 meaning here (see platform/serial_port.h).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>

#include "platform/serial_port.h"

namespace nivora::platform {

namespace {

// Time-outs are a property of the open port, as on Windows; the driver uses
// one port at a time, a few slots leave room for tests that open more.
struct PortTimeoutSlot {
    int fd = -1;
    PortTimeouts timeouts{};
};
constexpr std::size_t kTimeoutSlots = 8;
PortTimeoutSlot timeoutSlots[kTimeoutSlots];

constexpr std::int64_t kWaitForever = -1;

int ToFd(PortHandle port) { return static_cast<int>(port); }

PortTimeoutSlot* FindSlot(int fd) {
    for (PortTimeoutSlot& slot : timeoutSlots) {
        if (slot.fd == fd) return &slot;
    }
    return nullptr;
}

PortTimeouts TimeoutsOf(int fd) {
    const PortTimeoutSlot* slot = FindSlot(fd);
    return slot != nullptr ? slot->timeouts : PortTimeouts{};
}

std::int64_t NowMs() { return static_cast<std::int64_t>(MonotonicMs()); }

// Waits up to `timeoutMs` (kWaitForever: without end) for `events`; true
// when the port is ready (or has hung up, which the next read or write
// reports).
bool WaitFor(int fd, short events, std::int64_t timeoutMs) {
    pollfd entry{fd, events, 0};
    const int wait = timeoutMs == kWaitForever ? -1 : static_cast<int>(timeoutMs);
    for (;;) {
        const int ready = poll(&entry, 1, wait);
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return false;
    }
}

// When a write of `count` bytes gives up, or kWaitForever when both write
// time-outs are 0, which means no time-out.
std::int64_t WriteDeadline(const PortTimeouts& timeouts, std::uint32_t count) {
    if (timeouts.writeTotalTimeoutMultiplier == 0 && timeouts.writeTotalTimeoutConstant == 0) {
        return kWaitForever;
    }
    return NowMs() + static_cast<std::int64_t>(timeouts.writeTotalTimeoutMultiplier) * count +
           timeouts.writeTotalTimeoutConstant;
}

// Whether the port can take more bytes before `deadline` (kWaitForever: it
// may take as long as it needs).
bool WaitToWrite(int fd, std::int64_t deadline) {
    if (deadline == kWaitForever) return WaitFor(fd, POLLOUT, kWaitForever);
    const std::int64_t left = deadline - NowMs();
    return left > 0 && WaitFor(fd, POLLOUT, left);
}

std::uint32_t BaudRateOf(speed_t speed) {
    switch (speed) {
        case B1200: return 1200;
        case B2400: return 2400;
        case B4800: return 4800;
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        case B57600: return 57600;
        case B115200: return 115200;
        default: return 0;  // one the driver never uses
    }
}

std::uint8_t DataBitsOf(tcflag_t flags) {
    switch (flags & CSIZE) {
        case CS5: return 5;
        case CS6: return 6;
        case CS7: return 7;
        default: return 8;
    }
}

Parity ParityOf(tcflag_t flags) {
    if ((flags & PARENB) == 0) return Parity::kNone;
    return (flags & PARODD) != 0 ? Parity::kOdd : Parity::kEven;
}

LineDescription Describe(const termios& tio) {
    LineDescription line;
    line.baudRate = BaudRateOf(cfgetospeed(&tio));
    line.dataBits = DataBitsOf(tio.c_cflag);
    line.parity = ParityOf(tio.c_cflag);
    line.stopBits = (tio.c_cflag & CSTOPB) != 0 ? StopBits::kTwo : StopBits::kOne;
    line.ctsFlow = (tio.c_cflag & CRTSCTS) != 0;
    return line;
}

// 9600 8N1, raw (no echo, no translation, no signals), output held back by
// CTS, no parity check and no XOFF sent to the device; software output flow
// control (IXON) stays as the port had it, as on Windows. Reads never block
// in the kernel: the waits are ours.
void ApplySynthesizerMode(termios& tio) {
    const tcflag_t outputFlowControl = tio.c_iflag & IXON;
    cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | IXOFF);
    tio.c_iflag |= outputFlowControl;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    tio.c_cflag |= CS8 | CRTSCTS | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
}

// DTR and RTS off where the device has modem lines; a pseudo-terminal has
// none and refuses with ENOTTY, which is no fault.
void LowerModemLines(int fd) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    static_cast<void>(ioctl(fd, TIOCMBIC, &lines));
}

}  // namespace

// open(2) + flock(2): -1 when the device cannot be opened or another program
// holds it, the nearest to Win32's share mode 0.
PortHandle OpenPort(const char* name) {
    if (name[0] == '\0') return kInvalidPort;
    const int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return kInvalidPort;
    if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return kInvalidPort;
    }
    PortTimeoutSlot* slot = FindSlot(-1);
    if (slot != nullptr) *slot = PortTimeoutSlot{fd, PortTimeouts{}};
    return fd;
}

// tcgetattr, then tcsetattr of the changed record; the time-outs are kept
// beside the descriptor. The kernel sizes a tty's queues itself.
LineSetUpReport SetUpSynthesizerLine(PortHandle port, const PortTimeouts& timeouts,
                                     const QueueSizes&) {
    const int fd = ToFd(port);
    LineSetUpReport report;
    termios tio{};
    report.stateRead = tcgetattr(fd, &tio) == 0;
    if (report.stateRead) report.found = Describe(tio);
    report.timeoutsSet = SetTimeouts(port, timeouts);
    if (report.stateRead) {
        ApplySynthesizerMode(tio);
        report.stateSet = tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    LowerModemLines(fd);
    report.queuesSet = true;
    return report;
}

bool SetTimeouts(PortHandle port, const PortTimeouts& timeouts) {
    PortTimeoutSlot* slot = FindSlot(ToFd(port));
    if (slot == nullptr) return false;
    slot->timeouts = timeouts;
    return true;
}

// write(2) until every byte is taken or the write time-out has run out.
// False only when the device reports an error (it went away, say).
bool WritePort(PortHandle port, const std::uint8_t* bytes, std::uint32_t count,
               std::uint32_t* written) {
    *written = 0;
    const int fd = ToFd(port);
    const PortTimeouts timeouts = TimeoutsOf(fd);
    const std::int64_t deadline = WriteDeadline(timeouts, count);
    while (*written < count) {
        const ssize_t done = write(fd, bytes + *written, count - *written);
        if (done > 0) {
            *written += static_cast<std::uint32_t>(done);
            continue;
        }
        if (done < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (!WaitToWrite(fd, deadline)) break;  // timed out: a short count
    }
    return true;
}

// read(2) of one byte, waiting the read time-out when nothing is there.
// False when the device reports an error (a hung-up line gives EIO).
bool ReadPortByte(PortHandle port, std::uint8_t* byte, std::uint32_t* received) {
    *received = 0;
    const int fd = ToFd(port);
    const PortTimeouts timeouts = TimeoutsOf(fd);
    const std::int64_t waitMs = static_cast<std::int64_t>(timeouts.readTotalTimeoutMultiplier) +
                                timeouts.readTotalTimeoutConstant;
    for (int pass = 0; pass < 2; ++pass) {
        ssize_t done;
        do {
            done = read(fd, byte, 1);
        } while (done < 0 && errno == EINTR);
        if (done == 1) {
            *received = 1;
            return true;
        }
        if (done < 0 && errno != EAGAIN) return false;
        // Ready by poll() yet no byte to read: the far end hung up (a pty
        // slave reads 0, not EIO, once its master is closed).
        if (pass == 1) return done != 0;
        // Nothing waiting: wait once for the time-out, then look again.
        if (waitMs == 0 || !WaitFor(fd, POLLIN, waitMs)) return true;
    }
    return true;
}

// TIOCMGET: a pseudo-terminal answers ENOTTY, it has no modem lines.
bool ReadModemLines(PortHandle port, ModemLines* lines) {
    int status = 0;
    if (ioctl(ToFd(port), TIOCMGET, &status) != 0) return false;
    lines->cts = (status & TIOCM_CTS) != 0;
    lines->dsr = (status & TIOCM_DSR) != 0;
    return true;
}

// A tty has no sticky error state; the closest is output held by a received
// XOFF, which is released here.
void ClearPortErrors(PortHandle port) { static_cast<void>(tcflow(ToFd(port), TCOON)); }

// tcflush: queued output (abort or clear) and unread input are discarded.
void PurgePort(PortHandle port, std::uint32_t flags) {
    const bool output = (flags & (kPurgeTxAbort | kPurgeTxClear)) != 0;
    const bool input = (flags & (kPurgeRxAbort | kPurgeRxClear)) != 0;
    if (output && input) {
        static_cast<void>(tcflush(ToFd(port), TCIOFLUSH));
    } else if (output) {
        static_cast<void>(tcflush(ToFd(port), TCOFLUSH));
    } else if (input) {
        static_cast<void>(tcflush(ToFd(port), TCIFLUSH));
    }
}

void ClosePort(PortHandle port) {
    const int fd = ToFd(port);
    PortTimeoutSlot* slot = FindSlot(fd);
    if (slot != nullptr) slot->fd = -1;
    static_cast<void>(close(fd));  // also releases the lock
}

std::uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

void Pause(std::uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

}  // namespace nivora::platform

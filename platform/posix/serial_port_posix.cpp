// The port seam over POSIX termios, so the native library drives a real
// serial device or a pseudo-terminal. The port is opened non-blocking and
// every wait is a bounded poll(), which gives the Win32 time-outs their
// meaning here: a one-byte read waits the read constant, a write of n bytes
// gives up after multiplier * n + constant milliseconds with a short count.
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

constexpr std::uint32_t kDcbLength = sizeof(LineSettings);

// Time-outs are a property of the open port, as on Windows; the driver uses
// one port at a time, a few slots leave room for tests that open more.
struct PortTimeoutSlot {
    int fd = -1;
    PortTimeouts timeouts{};
};
constexpr std::size_t kTimeoutSlots = 8;
PortTimeoutSlot timeoutSlots[kTimeoutSlots];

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

std::int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits up to `timeoutMs` for `events`; true when the port is ready (or has
// hung up, which the next read or write reports).
bool WaitFor(int fd, short events, std::int64_t timeoutMs) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, static_cast<int>(timeoutMs < 0 ? 0 : timeoutMs));
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return false;
    }
}

speed_t ToSpeed(std::uint32_t baudRate) {
    switch (baudRate) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return B9600;
    }
}

std::uint32_t FromSpeed(speed_t speed) {
    switch (speed) {
        case B1200: return 1200;
        case B2400: return 2400;
        case B4800: return 4800;
        case B19200: return 19200;
        case B38400: return 38400;
        case B57600: return 57600;
        case B115200: return 115200;
        default: return 9600;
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

tcflag_t DataBitsFlag(std::uint8_t bits) {
    switch (bits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

// DTR and RTS follow the settings where the device has modem lines; a
// pseudo-terminal has none and refuses with ENOTTY, which is no fault.
void SetModemLines(int fd, const LineSettings& settings) {
    int off = 0;
    if (settings.fDtrControl == kDtrControlDisable) off |= TIOCM_DTR;
    if (settings.fRtsControl == kRtsControlDisable) off |= TIOCM_RTS;
    if (off != 0) static_cast<void>(ioctl(fd, TIOCMBIC, &off));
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

// tcgetattr: the line as the device has it, in the fields of a DCB.
bool GetLineSettings(PortHandle port, LineSettings* settings) {
    termios tio{};
    if (tcgetattr(ToFd(port), &tio) != 0) return false;
    settings->dcbLength = kDcbLength;
    settings->baudRate = FromSpeed(cfgetospeed(&tio));
    settings->byteSize = DataBitsOf(tio.c_cflag);
    settings->parity =
        (tio.c_cflag & PARENB) != 0 ? ((tio.c_cflag & PARODD) != 0 ? 1 : 2) : kNoParity;
    settings->stopBits = (tio.c_cflag & CSTOPB) != 0 ? 2 : kOneStopBit;
    settings->fBinary = 1;
    settings->fParity = (tio.c_iflag & INPCK) != 0;
    settings->fOutxCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
    settings->fOutX = (tio.c_iflag & IXON) != 0;
    settings->fInX = (tio.c_iflag & IXOFF) != 0;
    settings->xonChar = static_cast<char>(tio.c_cc[VSTART]);
    settings->xoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    return true;
}

// tcsetattr: a raw line, no echo, no translation, reads that never block in
// the kernel (the waits are ours).
bool SetLineSettings(PortHandle port, const LineSettings* settings) {
    const int fd = ToFd(port);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= DataBitsFlag(settings->byteSize) | CLOCAL | CREAD;
    if (settings->parity == 1) tio.c_cflag |= PARENB | PARODD;
    if (settings->parity == 2) tio.c_cflag |= PARENB;
    if (settings->stopBits == 2) tio.c_cflag |= CSTOPB;
    if (settings->fOutxCtsFlow != 0) tio.c_cflag |= CRTSCTS;
    if (settings->fOutX != 0) tio.c_iflag |= IXON;
    if (settings->fInX != 0) tio.c_iflag |= IXOFF;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = ToSpeed(settings->baudRate);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    const bool applied = tcsetattr(fd, TCSANOW, &tio) == 0;
    SetModemLines(fd, *settings);
    return applied;
}

bool SetTimeouts(PortHandle port, const PortTimeouts* timeouts) {
    PortTimeoutSlot* slot = FindSlot(ToFd(port));
    if (slot == nullptr) return false;
    slot->timeouts = *timeouts;
    return true;
}

// The kernel sizes a tty's queues itself.
bool SetQueueSizes(PortHandle, std::uint32_t, std::uint32_t) { return true; }

// write(2) until every byte is taken or the write time-out has run out.
// False only when the device reports an error (it went away, say).
bool WritePort(PortHandle port, const std::uint8_t* bytes, std::uint32_t count,
               std::uint32_t* written) {
    *written = 0;
    const int fd = ToFd(port);
    const PortTimeouts timeouts = TimeoutsOf(fd);
    const std::int64_t deadline =
        NowMs() + static_cast<std::int64_t>(timeouts.writeTotalTimeoutMultiplier) * count +
        timeouts.writeTotalTimeoutConstant;
    while (*written < count) {
        const ssize_t done = write(fd, bytes + *written, count - *written);
        if (done > 0) {
            *written += static_cast<std::uint32_t>(done);
            continue;
        }
        if (done < 0 && errno != EAGAIN && errno != EINTR) return false;
        const std::int64_t left = deadline - NowMs();
        if (left <= 0 || !WaitFor(fd, POLLOUT, left)) break;  // timed out: a short count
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

void Pause(std::uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

}  // namespace nivora::platform

// The port seam over POSIX termios, so the native library drives a real
// serial device or a pseudo-terminal. The port is opened non-blocking and
// every wait is a poll() bounded by the wait a call is given or the port's
// read time-out, which keeps its Win32 meaning here (platform/serial_port.h).
//
// Divisions: telling errors apart; the line's whole mode; the seam's calls.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/serial_port.h"

namespace nivora::platform {

namespace {

// Read time-outs are a property of the open port, as on Windows; the driver
// uses one port at a time, a few slots leave room for tests that open more.
struct PortTimeoutSlot {
    int fd = -1;
    ReadTimeouts timeouts{};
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

ReadTimeouts TimeoutsOf(int fd) {
    const PortTimeoutSlot* slot = FindSlot(fd);
    return slot != nullptr ? slot->timeouts : ReadTimeouts{};
}

std::int64_t NowMs() { return static_cast<std::int64_t>(MonotonicMs()); }

// A call that a signal interrupted before it did anything (EINTR) is made
// again: the host's signals (a timer, a child ending) are no fault of the
// port. A few times at the most, so that signals without end cannot hold
// the caller; the call then fails as interrupted, a transient fault.
constexpr int kTriesWhenInterrupted = 8;

template <typename Call>
auto Uninterrupted(Call call) -> decltype(call()) {
    decltype(call()) result = call();
    for (int tries = 1; result < 0 && errno == EINTR && tries < kTriesWhenInterrupted; ++tries) {
        result = call();
    }
    return result;
}

// Waits up to `timeoutMs` for `events`; true when the port is ready (or has
// hung up, which the next read or write reports). An interrupted wait goes
// on for what is left of the time, never from its start again.
bool WaitFor(int fd, short events, std::int64_t timeoutMs) {
    pollfd entry{fd, events, 0};
    const std::int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        const std::int64_t left = deadline - NowMs();
        const int ready = poll(&entry, 1, static_cast<int>(left > 0 ? left : 0));
        if (ready >= 0) return ready > 0;
        if (errno != EINTR || left <= 0) return false;
    }
}

// ---- telling errors apart --------------------------------------------------

PortError ErrorOf(PortFault fault, int osCode) { return PortError{fault, osCode}; }

// What an open(2) that failed means to the user.
PortFault OpenFault(int osCode) {
    switch (osCode) {
        case ENOENT:
        case ENOTDIR:
        case ENODEV:
        case ENXIO:
        case EIO:  // a serial device node with no UART behind it
            return PortFault::kNoSuchPort;
        case EACCES:
        case EPERM:
        case EROFS: return PortFault::kAccessDenied;
        case EBUSY:
        case EWOULDBLOCK:  // flock: another program holds the lock
            return PortFault::kInUse;
        case EISDIR:
        case ENOTTY: return PortFault::kNotASerialPort;
        case ENAMETOOLONG: return PortFault::kNameTooLong;
        default: return PortFault::kTransient;
    }
}

// A read or write that failed: the device went away (an unplugged USB
// adapter answers EIO or ENODEV, a hung-up line EIO), or the call may pass
// when tried again.
PortFault IoFault(int osCode) {
    switch (osCode) {
        case EIO:
        case ENXIO:
        case ENODEV:
        case EPIPE:
        case EBADF: return PortFault::kGone;
        default: return PortFault::kTransient;
    }
}

// A pseudo-terminal's slave: Unix 98 ptys have majors 136 to 143. Its output
// queue always reads 0, since bytes move to the master at once.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;

bool IsPseudoTerminal(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const unsigned deviceMajor = major(status.st_rdev);
    return deviceMajor >= kFirstPtySlaveMajor &&
           deviceMajor < kFirstPtySlaveMajor + kPtySlaveMajors;
}

// ---- the line's whole mode ---------------------------------------------------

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
    line.softwareFlow = (tio.c_iflag & (IXON | IXOFF)) != 0;
    return line;
}

// Input flags a binary line must not have: XON/XOFF in either direction
// (the device's index bytes 17 and 19 are XON and XOFF), any byte restarting
// output, parity checks and marks, stripping, line-end translation, breaks
// read as signals.
constexpr tcflag_t kInputFlagsOff = IXON | IXOFF | IXANY | INPCK | PARMRK | ISTRIP | IGNBRK |
                                    BRKINT | INLCR | IGNCR | ICRNL | IMAXBEL;
// Local flags: no echo, no line editing, no signals, no extended input.
constexpr tcflag_t kLocalFlagsOff = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kControlFlagsOff = CSIZE | PARENB | PARODD | CSTOPB;
// 8 data bits, the receiver on, no modem-control hang-ups, output held back
// by CTS.
constexpr tcflag_t kControlFlagsOn = CS8 | CREAD | CLOCAL | CRTSCTS;

// 9600 8N1, every byte as it is in both directions, output held back by CTS.
// Reads never block in the kernel: the waits are ours.
void ApplySynthesizerMode(termios& tio) {
    tio.c_iflag &= ~kInputFlagsOff;
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~kLocalFlagsOff;
    tio.c_cflag &= ~kControlFlagsOff;
    tio.c_cflag |= kControlFlagsOn;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
}

// tcsetattr succeeds when any part of the change was made; read the line
// back to know that all of it was.
bool ModeIsSet(int fd) {
    termios now{};
    if (Uninterrupted([&] { return tcgetattr(fd, &now); }) != 0) return false;
    return (now.c_iflag & kInputFlagsOff) == 0 && (now.c_oflag & OPOST) == 0 &&
           (now.c_lflag & kLocalFlagsOff) == 0 &&
           (now.c_cflag & kControlFlagsOn) == kControlFlagsOn &&
           (now.c_cflag & (PARENB | CSTOPB)) == 0 && cfgetospeed(&now) == B9600;
}

// DTR and RTS off where the device has modem lines; a pseudo-terminal has
// none and refuses with ENOTTY, which is no fault.
void LowerModemLines(int fd) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    static_cast<void>(Uninterrupted([&] { return ioctl(fd, TIOCMBIC, &lines); }));
}

// Before the port is let go: without CTS flow a byte the UART still holds
// can leave, so close() finds nothing to wait for (a tty waits up to its
// closing_wait, 30 s by default, for queued output to drain).
void StopHoldingOutput(int fd) {
    termios tio{};
    if (Uninterrupted([&] { return tcgetattr(fd, &tio); }) != 0) return;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    static_cast<void>(Uninterrupted([&] { return tcsetattr(fd, TCSANOW, &tio); }));
}

// strerror_r comes in two flavours; either answers here.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
    return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }

}  // namespace

// ---- the seam's calls --------------------------------------------------------

// open(2) + flock(2): the port's reason when the device cannot be opened,
// is no terminal, or another program holds it (the nearest to Win32's share
// mode 0).
PortHandle OpenPort(const char* name, PortError* error) {
    *error = PortError{};
    if (name[0] == '\0') {
        *error = ErrorOf(PortFault::kNoSuchPort, ENOENT);
        return kInvalidPort;
    }
    const int fd =
        Uninterrupted([&] { return open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
        *error = ErrorOf(OpenFault(errno), errno);
        return kInvalidPort;
    }
    if (!isatty(fd)) {
        *error = ErrorOf(PortFault::kNotASerialPort, ENOTTY);
        close(fd);
        return kInvalidPort;
    }
    if (Uninterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        *error = ErrorOf(OpenFault(errno), errno);
        close(fd);
        return kInvalidPort;
    }
    PortTimeoutSlot* slot = FindSlot(-1);
    if (slot != nullptr) *slot = PortTimeoutSlot{fd, ReadTimeouts{}};
    return fd;
}

// tcgetattr, then tcsetattr of the changed record, read back; the read
// time-outs are kept beside the descriptor. The kernel sizes a tty's queues
// itself.
LineSetUpReport SetUpSynthesizerLine(PortHandle port, const ReadTimeouts& timeouts,
                                     const QueueSizes&) {
    const int fd = ToFd(port);
    LineSetUpReport report;
    termios tio{};
    report.stateRead = Uninterrupted([&] { return tcgetattr(fd, &tio); }) == 0;
    if (report.stateRead) report.found = Describe(tio);
    PortTimeoutSlot* slot = FindSlot(fd);
    report.timeoutsSet = slot != nullptr;
    if (slot != nullptr) slot->timeouts = timeouts;
    if (report.stateRead) {
        ApplySynthesizerMode(tio);
        report.stateSet =
            Uninterrupted([&] { return tcsetattr(fd, TCSANOW, &tio); }) == 0 && ModeIsSet(fd);
    }
    LowerModemLines(fd);
    report.queuesSet = true;
    return report;
}

// write(2) until every byte is taken or `waitMs` has run out; a wait of 0
// takes what fits at once.
bool WritePort(PortHandle port, const std::uint8_t* bytes, std::uint32_t count,
               std::uint32_t waitMs, std::uint32_t* written, PortError* error) {
    *written = 0;
    *error = PortError{};
    const int fd = ToFd(port);
    const std::int64_t deadline = NowMs() + waitMs;
    while (*written < count) {
        const ssize_t done =
            Uninterrupted([&] { return write(fd, bytes + *written, count - *written); });
        if (done > 0) {
            *written += static_cast<std::uint32_t>(done);
            continue;
        }
        if (done < 0 && errno != EAGAIN) {
            *error = ErrorOf(IoFault(errno), errno);
            return false;
        }
        const std::int64_t left = deadline - NowMs();
        if (left <= 0 || !WaitFor(fd, POLLOUT, left)) break;  // the wait ran out: a short count
    }
    return true;
}

// read(2) of one byte, waiting the read time-out when nothing is there.
bool ReadPortByte(PortHandle port, std::uint8_t* byte, std::uint32_t* received, PortError* error) {
    *received = 0;
    *error = PortError{};
    const int fd = ToFd(port);
    const ReadTimeouts timeouts = TimeoutsOf(fd);
    const std::int64_t waitMs = static_cast<std::int64_t>(timeouts.readTotalTimeoutMultiplier) +
                                timeouts.readTotalTimeoutConstant;
    for (int pass = 0; pass < 2; ++pass) {
        const ssize_t done = Uninterrupted([&] { return read(fd, byte, 1); });
        if (done == 1) {
            *received = 1;
            return true;
        }
        if (done < 0 && errno != EAGAIN) {
            *error = ErrorOf(IoFault(errno), errno);
            return false;
        }
        // Ready by poll() yet no byte to read: the far end hung up (a pty
        // slave reads 0, not EIO, once its master is closed).
        if (pass == 1 && done == 0) {
            *error = ErrorOf(PortFault::kGone, 0);
            return false;
        }
        if (pass == 1) return true;
        // Nothing waiting: wait once for the time-out, then look again.
        if (waitMs == 0 || !WaitFor(fd, POLLIN, waitMs)) return true;
    }
    return true;
}

// TIOCMGET: a pseudo-terminal answers ENOTTY, it has no modem lines.
bool ReadModemLines(PortHandle port, ModemLines* lines) {
    int status = 0;
    if (Uninterrupted([&] { return ioctl(ToFd(port), TIOCMGET, &status); }) != 0) return false;
    lines->cts = (status & TIOCM_CTS) != 0;
    lines->dsr = (status & TIOCM_DSR) != 0;
    return true;
}

// TIOCOUTQ: the bytes in the tty's output buffer, not yet sent.
bool ReadOutputQueue(PortHandle port, std::uint32_t* queued) {
    const int fd = ToFd(port);
    int count = 0;
    if (IsPseudoTerminal(fd) || Uninterrupted([&] { return ioctl(fd, TIOCOUTQ, &count); }) != 0 ||
        count < 0) {
        return false;
    }
    *queued = static_cast<std::uint32_t>(count);
    return true;
}

// A tty keeps no error state that blocks later calls. Output suspended by
// the far end (an XOFF with software flow on, or tcflow) stays suspended:
// resuming it is the device's decision, not a way of clearing errors.
void ClearPortErrors(PortHandle) {}

// tcflush: queued output (abort or clear) and unread input are discarded.
bool PurgePort(PortHandle port, std::uint32_t flags, PortError* error) {
    const bool output = (flags & (kPurgeTxAbort | kPurgeTxClear)) != 0;
    const bool input = (flags & (kPurgeRxAbort | kPurgeRxClear)) != 0;
    if (!output && !input) return true;
    const int queues = output && input ? TCIOFLUSH : output ? TCOFLUSH : TCIFLUSH;
    if (Uninterrupted([&] { return tcflush(ToFd(port), queues); }) == 0) return true;
    *error = ErrorOf(IoFault(errno), errno);  // a hung-up line: EIO
    return false;
}

// A pty never waits at close, and a flush would throw away what its far end
// has not read yet. A real port's queue gets kCloseDrainMs to empty; what
// the line still holds then is discarded.
void ClosePort(PortHandle port) {
    const int fd = ToFd(port);
    if (!IsPseudoTerminal(fd)) {
        const std::uint64_t giveUpAt = MonotonicMs() + kCloseDrainMs;
        int queued = 0;
        while (Uninterrupted([&] { return ioctl(fd, TIOCOUTQ, &queued); }) == 0 && queued > 0 &&
               MonotonicMs() < giveUpAt) {
            Pause(1);
        }
        static_cast<void>(Uninterrupted([&] { return tcflush(fd, TCOFLUSH); }));
        StopHoldingOutput(fd);
    }
    PortTimeoutSlot* slot = FindSlot(fd);
    if (slot != nullptr) slot->fd = -1;
    static_cast<void>(close(fd));  // also releases the lock
}

void DescribeOsError(std::int32_t osCode, char* text, std::size_t size) {
    if (size == 0) return;
    char buffer[128] = "";
    std::snprintf(text, size, "%s", ErrorText(strerror_r(osCode, buffer, sizeof buffer), buffer));
}

// The device's group, from stat(2) and the group database.
bool PortOwnerGroup(const char* name, char* groupName, std::size_t size) {
    struct stat status {};
    if (size == 0 || stat(name, &status) != 0) return false;
    struct group entry {};
    struct group* found = nullptr;
    char records[1024];
    if (getgrgid_r(status.st_gid, &entry, records, sizeof records, &found) != 0 ||
        found == nullptr) {
        return false;
    }
    std::snprintf(groupName, size, "%s", found->gr_name);
    return true;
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

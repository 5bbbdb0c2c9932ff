// The port seam's contract, run against the POSIX backend on a real
// pseudo-terminal left as the kernel leaves a fresh tty: what the link
// relies on from any backend. What the fake port models too is run over
// both in port_doubles_test.cpp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "tests/pty/driver_line_set_up.h"
#include "tests/pty/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace nivora {
namespace {

using platform::kInvalidPort;
using platform::PortError;
using platform::PortFault;
using platform::PortHandle;
using pty::Bytes;
using pty::milliseconds;
using Clock = std::chrono::steady_clock;

using pty::kDriverQueues;
using pty::kDriverTimeouts;
// A write's wait for filling the line, and one long enough for any write
// that must go through.
constexpr std::uint32_t kShortWaitMs = 20;
constexpr std::uint32_t kLongWaitMs = 2000;

// Generous bound on a call that must not block: far above the waits it is
// given, far below any wait counted in seconds.
constexpr auto kMustNotBlock = milliseconds(500);

class PortContract : public ::testing::Test {
protected:
    void TearDown() override {
        if (port_ != kInvalidPort) platform::ClosePort(port_);
    }

    // Opens the pty as the driver does: the synthesizer's line, its time-outs.
    PortHandle OpenLine() {
        PortError error;
        port_ = platform::OpenPort(line_.SlavePath().c_str(), &error);
        EXPECT_NE(port_, kInvalidPort);
        const platform::LineSetUpReport report =
            platform::SetUpSynthesizerLine(port_, kDriverTimeouts, kDriverQueues);
        EXPECT_TRUE(report.stateRead && report.timeoutsSet && report.stateSet);
        return port_;
    }

    std::uint32_t Write(const Bytes& bytes, std::uint32_t waitMs = kLongWaitMs) {
        std::uint32_t written = 0;
        PortError error;
        EXPECT_TRUE(platform::WritePort(port_, bytes.data(),
                                        static_cast<std::uint32_t>(bytes.size()), waitMs, &written,
                                        &error));
        return written;
    }

    // Writes until the line takes no more (the far end is not reading).
    void FillLine() {
        const Bytes block(4096, 'a');
        for (int i = 0; i < 1000; ++i) {
            if (Write(block, kShortWaitMs) < block.size()) return;
        }
        FAIL() << "the line never filled up";
    }

    pty::PtyPair line_;
    PortHandle port_ = kInvalidPort;
};

// ---- opening -----------------------------------------------------------------

struct OpenCase {
    const char* name;
    std::string path;
    PortFault fault;
};

TEST_F(PortContract, OpenSaysWhyAPortWouldNotOpen) {
    test::TempDir dir("pty");
    const std::string plainFile = dir.File("plain-file");
    std::ofstream(plainFile) << "not a tty\n";
    const std::string folder = dir.File("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const OpenCase cases[] = {
        {"a name nothing answers to", dir.File("ttyUSB9"), PortFault::kNoSuchPort},
        {"the empty name", "", PortFault::kNoSuchPort},
        {"a plain file", plainFile, PortFault::kNotASerialPort},
        {"the null device", "/dev/null", PortFault::kNotASerialPort},
        {"a directory", folder, PortFault::kNotASerialPort},
        {"a path through a file", plainFile + "/ttyS0", PortFault::kNoSuchPort},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        PortError error;
        EXPECT_EQ(platform::OpenPort(c.path.c_str(), &error), kInvalidPort);
        EXPECT_EQ(error.fault, c.fault);
        EXPECT_NE(error.osCode, 0);
    }
}

TEST_F(PortContract, HoldsTheLineExclusivelyUntilClosed) {
    PortError error;
    const PortHandle first = platform::OpenPort(line_.SlavePath().c_str(), &error);
    ASSERT_NE(first, kInvalidPort);
    EXPECT_EQ(platform::OpenPort(line_.SlavePath().c_str(), &error), kInvalidPort);
    EXPECT_EQ(error.fault, PortFault::kInUse);
    platform::ClosePort(first);
    port_ = platform::OpenPort(line_.SlavePath().c_str(), &error);
    EXPECT_NE(port_, kInvalidPort);
}

// udev's stable names are long and hold ':' (by-path); a port is opened by
// the path it is given, whole.
TEST_F(PortContract, OpensAPortByALongPathWithColons) {
    test::TempDir dir("pty");
    const std::string byPath =
        dir.File("pci-0000:00:14.0-usb-0:2:1.0-port0-of-a-name-longer-than-forty-characters");
    ASSERT_EQ(symlink(line_.SlavePath().c_str(), byPath.c_str()), 0);
    PortError error;
    port_ = platform::OpenPort(byPath.c_str(), &error);
    EXPECT_NE(port_, kInvalidPort) << "fault " << static_cast<int>(error.fault);
}

// A user outside the group that owns the device: run as another user where
// the test runs as root (root opens anything), else on a device made
// unreadable.
TEST_F(PortContract, OpenTellsAPortTheUserMayNotOpenAndTheGroupThatOwnsIt) {
    const std::string path = line_.SlavePath();
    const bool asRoot = geteuid() == 0;
    if (!asRoot) ASSERT_EQ(chmod(path.c_str(), 0), 0);
    char group[64] = "";
    EXPECT_TRUE(platform::PortOwnerGroup(path.c_str(), group, sizeof group));
    EXPECT_STRNE(group, "");

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (asRoot && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
        PortError error;
        const PortHandle port = platform::OpenPort(path.c_str(), &error);
        const int answer = port == kInvalidPort ? static_cast<int>(error.fault) : -1;
        _exit(write(pipeEnds[1], &answer, sizeof answer) == sizeof answer ? 0 : 4);
    }
    close(pipeEnds[1]);
    int answer = -2;
    EXPECT_EQ(read(pipeEnds[0], &answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!asRoot) static_cast<void>(chmod(path.c_str(), 0620));
    EXPECT_EQ(answer, static_cast<int>(PortFault::kAccessDenied));
}

// ---- the line's whole mode -----------------------------------------------------

// A fresh tty has software flow control, line editing, echo and line-end
// translation on, and the device's index bytes include XON and XOFF: the
// set-up must turn every one of them off and report what it found.
TEST_F(PortContract, SetUpPutsAFreshTtyIntoTheWholeBinaryMode) {
    termios before{};
    ASSERT_EQ(tcgetattr(line_.SlaveFd(), &before), 0);
    ASSERT_NE(before.c_iflag & IXON, 0u) << "the kernel's default has changed";
    before.c_iflag |= IXOFF | IXANY | INPCK;
    before.c_cflag |= CSTOPB;
    before.c_cc[VSTART] = 0x07;
    cfsetospeed(&before, B19200);
    ASSERT_EQ(tcsetattr(line_.SlaveFd(), TCSANOW, &before), 0);

    PortError error;
    port_ = platform::OpenPort(line_.SlavePath().c_str(), &error);
    ASSERT_NE(port_, kInvalidPort);
    const platform::LineSetUpReport report =
        platform::SetUpSynthesizerLine(port_, kDriverTimeouts, kDriverQueues);
    EXPECT_TRUE(report.stateRead && report.timeoutsSet && report.stateSet && report.queuesSet);
    EXPECT_EQ(report.found.baudRate, 19200u);
    EXPECT_EQ(report.found.stopBits, platform::StopBits::kTwo);
    EXPECT_TRUE(report.found.softwareFlow);
    EXPECT_FALSE(report.found.ctsFlow);

    termios after{};
    ASSERT_EQ(tcgetattr(line_.SlaveFd(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB), 0u) << "parity or two stop bits left on";
    EXPECT_NE(after.c_cflag & CRTSCTS, 0u) << "output not held back by CTS";
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF | IXANY), 0u) << "XON/XOFF left on";
    EXPECT_EQ(after.c_iflag & (INPCK | ISTRIP | ICRNL | INLCR | IGNCR | BRKINT), 0u);
    EXPECT_EQ(after.c_oflag & OPOST, 0u) << "output still translated";
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << "the line is not raw";
    EXPECT_EQ(after.c_cc[VSTART], 0x07) << "what the mode does not name is the port's";
}

TEST_F(PortContract, ReadWithNothingWaitingFindsNoByteWithoutBlocking) {
    OpenLine();
    std::uint8_t byte = 0x55;
    std::uint32_t received = 7;
    PortError error;
    const auto start = Clock::now();
    EXPECT_TRUE(platform::ReadPortByte(port_, &byte, &received, &error));
    EXPECT_LT(Clock::now() - start, kMustNotBlock);
    EXPECT_EQ(received, 0u);
}

// ---- writes on a line that does not take them ------------------------------------

TEST_F(PortContract, WriteOnAFullLineGivesUpWithinItsWaitWithAShortCount) {
    OpenLine();
    const Bytes block(4096, 'a');
    bool shortCount = false;
    for (int i = 0; i < 1000 && !shortCount; ++i) {
        const auto start = Clock::now();
        shortCount = Write(block, kShortWaitMs) < block.size();
        EXPECT_LT(Clock::now() - start, kMustNotBlock);
    }
    EXPECT_TRUE(shortCount);
    // A wait of 0 takes what fits and returns at once.
    const auto start = Clock::now();
    EXPECT_EQ(Write(block, 0), 0u);
    EXPECT_LT(Clock::now() - start, kMustNotBlock);
}

// A far end that suspended output (tcflow, as a device's XOFF would with
// software flow on): clearing the port's errors is no way to resume it.
TEST_F(PortContract, ClearingErrorsDoesNotResumeOutputTheFarEndSuspended) {
    OpenLine();
    ASSERT_EQ(tcflow(line_.SlaveFd(), TCOOFF), 0);
    EXPECT_EQ(Write({'a'}, kShortWaitMs), 0u) << "output should be suspended";
    platform::ClearPortErrors(port_);
    EXPECT_EQ(Write({'b'}, kShortWaitMs), 0u) << "clearing errors resumed output";
    // Letting the port go does not wait for the held output.
    const auto start = Clock::now();
    platform::ClosePort(port_);
    port_ = kInvalidPort;
    EXPECT_LT(Clock::now() - start, kMustNotBlock);
    ASSERT_EQ(tcflow(line_.SlaveFd(), TCOON), 0);
}

// A pty moves written bytes to its master at once, so its output queue
// always reads 0 and says nothing of a far end that stopped reading.
TEST_F(PortContract, APseudoTerminalDoesNotCountItsOutputQueue) {
    OpenLine();
    FillLine();
    std::uint32_t queued = 7;
    EXPECT_FALSE(platform::ReadOutputQueue(port_, &queued));
    EXPECT_EQ(queued, 7u);
    platform::ModemLines lines;
    EXPECT_FALSE(platform::ReadModemLines(port_, &lines)) << "a pty has no modem lines";
}

TEST_F(PortContract, SystemErrorsAreDescribedInTheSystemsWords) {
    char text[96] = "";
    platform::DescribeOsError(ENOENT, text, sizeof text);
    EXPECT_STREQ(text, "No such file or directory");
    platform::DescribeOsError(EACCES, text, 8);
    EXPECT_EQ(std::string(text).size(), 7u) << "cut to the buffer";
}

}  // namespace
}  // namespace nivora

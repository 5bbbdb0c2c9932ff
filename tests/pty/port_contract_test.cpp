// The port seam's contract, run against the POSIX backend on a real
// pseudo-terminal: what the link relies on from any backend.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <vector>

#include <termios.h>

#include "platform/serial_port.h"
#include "tests/pty/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace nivora {
namespace {

using platform::kInvalidPort;
using platform::PortHandle;
using platform::PortTimeouts;
using pty::Bytes;
using pty::milliseconds;
using Clock = std::chrono::steady_clock;

// The time-outs the driver gives every port it opens.
constexpr PortTimeouts kDriverTimeouts{0xFFFFFFFF, 0, 2, 100, 1};
// Writes that give up quickly, for filling the line.
constexpr PortTimeouts kImpatientWrites{0xFFFFFFFF, 0, 2, 0, 20};
// Writes without a time-out: they wait until the port has taken every byte.
constexpr PortTimeouts kPatientWrites{0xFFFFFFFF, 0, 2, 0, 0};
constexpr platform::QueueSizes kDriverQueues{1024, 256};

// Generous bound on a call that must not block: far above the 2 ms read wait,
// far below any wait counted in seconds.
constexpr auto kMustNotBlock = milliseconds(500);

Bytes AllByteValues() {
    Bytes bytes;
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

class PortContract : public ::testing::Test {
protected:
    void TearDown() override {
        if (port_ != kInvalidPort) platform::ClosePort(port_);
    }

    // Opens the pty as the driver does: the synthesizer's line, its time-outs.
    PortHandle OpenLine(const PortTimeouts& timeouts = kDriverTimeouts) {
        port_ = platform::OpenPort(line_.SlavePath().c_str());
        EXPECT_NE(port_, kInvalidPort);
        const platform::LineSetUpReport report =
            platform::SetUpSynthesizerLine(port_, timeouts, kDriverQueues);
        EXPECT_TRUE(report.stateRead && report.timeoutsSet && report.stateSet);
        return port_;
    }

    // Writes until the line takes no more (the far end is not reading).
    void FillLine() {
        const Bytes block(4096, 'a');
        for (int i = 0; i < 1000; ++i) {
            std::uint32_t written = 0;
            ASSERT_TRUE(platform::WritePort(port_, block.data(), 4096, &written));
            if (written < 4096) return;
        }
        FAIL() << "the line never filled up";
    }

    std::uint32_t Write(const Bytes& bytes) {
        std::uint32_t written = 0;
        EXPECT_TRUE(platform::WritePort(port_, bytes.data(),
                                        static_cast<std::uint32_t>(bytes.size()), &written));
        return written;
    }

    pty::PtyPair line_;
    PortHandle port_ = kInvalidPort;
};

TEST_F(PortContract, OpenRefusesWhatIsNotATerminal) {
    test::TempDir dir("pty");
    const std::string plainFile = dir.File("plain-file");
    std::ofstream(plainFile) << "not a tty\n";
    for (const std::string& name : {dir.File("no-such-device"), plainFile, std::string()}) {
        SCOPED_TRACE("port name \"" + name + "\"");
        EXPECT_EQ(platform::OpenPort(name.c_str()), kInvalidPort);
    }
}

TEST_F(PortContract, HoldsTheLineExclusivelyUntilClosed) {
    const PortHandle first = platform::OpenPort(line_.SlavePath().c_str());
    ASSERT_NE(first, kInvalidPort);
    EXPECT_EQ(platform::OpenPort(line_.SlavePath().c_str()), kInvalidPort);
    platform::ClosePort(first);
    port_ = platform::OpenPort(line_.SlavePath().c_str());
    EXPECT_NE(port_, kInvalidPort);
}

// A line left by another program with other speed, framing, parity checks
// and both kinds of software flow control: the set-up reports what it found,
// applies the synthesizer's mode and keeps what that mode does not name.
TEST_F(PortContract, SetUpPutsAnyLineIntoTheSynthesizersModeAndKeepsTheRest) {
    termios before{};
    ASSERT_EQ(tcgetattr(line_.SlaveFd(), &before), 0);
    before.c_cflag =
        (before.c_cflag & ~static_cast<tcflag_t>(CSIZE | CRTSCTS)) | CS7 | PARENB | PARODD | CSTOPB;
    before.c_iflag |= INPCK | IXOFF | IXON;
    before.c_cc[VSTART] = 0x07;
    before.c_cc[VSTOP] = 0x08;
    cfsetispeed(&before, B19200);
    cfsetospeed(&before, B19200);
    ASSERT_EQ(tcsetattr(line_.SlaveFd(), TCSANOW, &before), 0);

    port_ = platform::OpenPort(line_.SlavePath().c_str());
    ASSERT_NE(port_, kInvalidPort);
    const platform::LineSetUpReport report =
        platform::SetUpSynthesizerLine(port_, kDriverTimeouts, kDriverQueues);
    EXPECT_TRUE(report.stateRead && report.timeoutsSet && report.stateSet && report.queuesSet);
    EXPECT_EQ(report.found.baudRate, 19200u);
    // A pty always reports 8 data bits and no parity, whatever was set.
    EXPECT_EQ(report.found.stopBits, platform::StopBits::kTwo);
    EXPECT_FALSE(report.found.ctsFlow);

    termios after{};
    ASSERT_EQ(tcgetattr(line_.SlaveFd(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&after), static_cast<speed_t>(B9600));
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB), 0u) << "parity or two stop bits left on";
    EXPECT_NE(after.c_cflag & CRTSCTS, 0u) << "output not held back by CTS";
    EXPECT_EQ(after.c_iflag & INPCK, 0u) << "parity still checked on input";
    EXPECT_EQ(after.c_iflag & IXOFF, 0u) << "the port would send XOFF to the device";
    EXPECT_NE(after.c_iflag & IXON, 0u) << "software output flow control not kept";
    EXPECT_EQ(after.c_cc[VSTART], 0x07);
    EXPECT_EQ(after.c_cc[VSTOP], 0x08);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), 0u) << "the line is not raw";
}

// Index bytes include the values a cooked terminal acts on (0x03, 0x04,
// 0x0D, 0x11, 0x13, 0x1A), and packets end with 0x00: the line must be raw.
TEST_F(PortContract, EveryByteValueCrossesTheLineUnchangedBothWays) {
    OpenLine();
    const Bytes all = AllByteValues();
    EXPECT_EQ(Write(all), all.size());
    EXPECT_EQ(line_.ReceiveAtFarEnd(all.size(), milliseconds(2000)), all);

    line_.SendFromFarEnd(all);
    Bytes read;
    const auto deadline = Clock::now() + milliseconds(2000);
    while (read.size() < all.size() && Clock::now() < deadline) {
        std::uint8_t byte = 0;
        std::uint32_t received = 0;
        ASSERT_TRUE(platform::ReadPortByte(port_, &byte, &received));
        if (received == 1) read.push_back(byte);
    }
    EXPECT_EQ(read, all);
}

TEST_F(PortContract, ReadWithNothingWaitingFindsNoByteWithoutBlocking) {
    OpenLine();
    std::uint8_t byte = 0x55;
    std::uint32_t received = 7;
    const auto start = Clock::now();
    EXPECT_TRUE(platform::ReadPortByte(port_, &byte, &received));
    EXPECT_LT(Clock::now() - start, kMustNotBlock);
    EXPECT_EQ(received, 0u);
}

TEST_F(PortContract, PurgeDiscardsUnreadInput) {
    OpenLine();
    line_.SendFromFarEnd({5, 17, 42});
    ASSERT_TRUE(line_.WaitUntilDriverCanRead(milliseconds(2000)));
    platform::PurgePort(port_, platform::kPurgeRxClear);
    std::uint8_t byte = 0;
    std::uint32_t received = 0;
    EXPECT_TRUE(platform::ReadPortByte(port_, &byte, &received));
    EXPECT_EQ(received, 0u);
}

TEST_F(PortContract, WriteOnAFullLineGivesUpWithAShortCount) {
    OpenLine(kImpatientWrites);
    const Bytes block(4096, 'a');
    std::uint32_t written = 0;
    bool shortCount = false;
    for (int i = 0; i < 1000 && !shortCount; ++i) {
        const auto start = Clock::now();
        ASSERT_TRUE(platform::WritePort(port_, block.data(), 4096, &written));
        EXPECT_LT(Clock::now() - start, kMustNotBlock);
        shortCount = written < 4096;
    }
    EXPECT_TRUE(shortCount);
}

// What StopSpeech relies on when the device has stopped reading: purging the
// output makes room, so the cancel byte still gets onto the line.
TEST_F(PortContract, PurgingOutputMakesRoomOnAFullLine) {
    OpenLine(kImpatientWrites);
    FillLine();
    ASSERT_EQ(Write({0x18}), 0u) << "the line should be full";
    platform::PurgePort(port_, platform::kPurgeTxAbort | platform::kPurgeTxClear);
    EXPECT_EQ(Write({0x18}), 1u);
    const Bytes received = line_.ReceiveUntil(0x18, milliseconds(5000));
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), 0x18);
}

// Both write time-outs 0 mean no time-out, as on Windows: a write on a full
// line waits for room instead of giving up at once.
TEST_F(PortContract, WriteWithoutTimeOutWaitsUntilTheFarEndReads) {
    OpenLine(kImpatientWrites);
    FillLine();
    ASSERT_TRUE(platform::SetTimeouts(port_, kPatientWrites));
    const Bytes tail = {'e', 'n', 'd'};
    auto writing = std::async(std::launch::async, [&] { return Write(tail); });
    EXPECT_EQ(writing.wait_for(milliseconds(200)), std::future_status::timeout)
        << "the write gave up on a full line";
    Bytes drained = line_.ReceiveUntilQuiet(milliseconds(300));
    ASSERT_EQ(writing.wait_for(milliseconds(5000)), std::future_status::ready);
    EXPECT_EQ(writing.get(), tail.size());
    const Bytes rest = line_.ReceiveUntilQuiet(milliseconds(300));
    drained.insert(drained.end(), rest.begin(), rest.end());
    ASSERT_GE(drained.size(), tail.size());
    EXPECT_EQ(Bytes(drained.end() - 3, drained.end()), tail) << "the tail never reached the line";
}

TEST_F(PortContract, HungUpFarEndMakesWritesAndReadsFail) {
    OpenLine();
    line_.HangUp();
    std::uint32_t written = 9;
    const std::uint8_t byte = 'x';
    EXPECT_FALSE(platform::WritePort(port_, &byte, 1, &written));
    EXPECT_EQ(written, 0u);
    std::uint8_t readByte = 0;
    std::uint32_t received = 9;
    const auto start = Clock::now();
    EXPECT_FALSE(platform::ReadPortByte(port_, &readByte, &received));
    EXPECT_LT(Clock::now() - start, kMustNotBlock);
    EXPECT_EQ(received, 0u);
}

}  // namespace
}  // namespace nivora

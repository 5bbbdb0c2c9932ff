// The POSIX backend, the link and the driver object over a real pty left at
// the kernel's default termios, with the backend's C library calls failing,
// interrupted or cut short by the fault shim (tests/pty/libc_faults.h).
//
//   Interrupted  EINTR at each call a short session makes: no harm done;
//                signals without end hold no call past its wait
//   WouldBlock   EAGAIN on write and on read
//   ShortWrite   write(2) taking fewer bytes: the rest only, nothing twice
//   DeviceGone   EIO, ENXIO, ENODEV on write and on read: the port let go,
//                opened again by its name, its settings sent again, speech
//                going on
//   PartialMode  a tcsetattr that applies only part of the mode: the set-up
//                says so
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/wire_notation.h"
#include "diagnostics/log.h"
#include "driver/serial_synth_driver.h"
#include "link/link.h"
#include "platform/serial_port.h"
#include "tests/pty/driver_line_set_up.h"
#include "tests/pty/libc_faults.h"
#include "tests/pty/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace nivora {
namespace {

using faults::Call;
using faults::Fault;
using faults::LibcFaults;
using pty::Bytes;
using pty::milliseconds;
using Clock = std::chrono::steady_clock;

const Bytes kResetSequence = {0x01, 0x40, 0x00, 0x01, '6', 'B', 0x00};
constexpr auto kPatience = milliseconds(5000);
// Index bytes the device sends back: 17 and 19 are XON and XOFF, which a
// line left in the kernel's default mode takes for flow control.
const Bytes kMarks = {17, 19, 42};
constexpr std::uint8_t kStaleMark = 55;
const char* const kText = "hello there\x01" "5s world\n";

constexpr Call kAllCalls[] = {Call::kOpen,      Call::kRead,      Call::kWrite,   Call::kPoll,
                              Call::kIoctl,     Call::kTcgetattr, Call::kTcsetattr,
                              Call::kTcflush,   Call::kClose,     Call::kFlock};

std::string Notation(const Bytes& bytes) {
    std::string text(bytes.size() * kWireNotationCharsPerByte + 1, '\0');
    text.resize(RenderWireNotation(bytes.data(), bytes.size(), &text[0], text.size()));
    return text;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::vector<std::uint32_t> reported;
std::int32_t RecordMark(std::uint32_t, std::uint32_t index) {
    reported.push_back(index);
    return 0;
}

// Waits until the driver's side of the line holds `count` unread bytes.
bool WaitForUnread(const pty::PtyPair& line, int count) {
    const auto deadline = Clock::now() + milliseconds(2000);
    for (;;) {
        int unread = 0;
        if (ioctl(line.SlaveFd(), FIONREAD, &unread) == 0 && unread >= count) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
}

struct SessionResult {
    std::int32_t opened = -1;
    Bytes atFarEnd;
    std::vector<std::uint32_t> marks;
};

// A short session as a host makes it, over the driver object: Open, a text,
// the device's marks, a stop while a mark waits unread, a poll with nothing
// waiting (the stop threw that mark away), Close. What the far end
// received, through the stop's cancel byte, and the marks reported.
SessionResult RunSession(pty::PtyPair& line) {
    SessionResult result;
    reported.clear();
    theDriver.SetIndexCallback(RecordMark, 0);
    result.opened = theDriver.Open(0, line.SlavePath().c_str(), 0, 0);
    theDriver.Speak(kText);
    line.SendFromFarEnd(kMarks);
    if (WaitForUnread(line, static_cast<int>(kMarks.size()))) {
        for (int poll = 0; poll < 1000 && reported.size() < kMarks.size(); ++poll) {
            theDriver.PollIndex();
        }
    }
    line.SendFromFarEnd({kStaleMark});
    static_cast<void>(WaitForUnread(line, 1));
    theDriver.StopSpeech();
    theDriver.PollIndex();
    theDriver.Close();
    theDriver.SetIndexCallback(nullptr, 0);
    result.marks = reported;
    result.atFarEnd = line.ReceiveUntil(kCancelByte, kPatience);
    return result;
}

// The session on a fresh line with `faults` injected; how often they struck.
SessionResult RunSessionWith(const std::vector<Fault>& injected, int* struck) {
    pty::PtyPair line;
    LibcFaults shim(line.SlavePath());
    for (const Fault& fault : injected) shim.Inject(fault);
    const SessionResult result = RunSession(line);
    *struck = 0;
    for (const Fault& fault : injected) *struck += shim.Injected(fault.call);
    return result;
}

class FaultySession : public ::testing::Test {
protected:
    void SetUp() override {
        pty::PtyPair line;
        LibcFaults shim(line.SlavePath());
        clean_ = RunSession(line);
        for (Call call : kAllCalls) cleanCalls_[static_cast<int>(call)] = shim.Calls(call);
        ASSERT_EQ(clean_.opened, 0);
        ASSERT_EQ(clean_.marks, (std::vector<std::uint32_t>{17, 19, 42}));
        ASSERT_GT(clean_.atFarEnd.size(), kResetSequence.size());
    }
    void TearDown() override { theDriver.Close(); }

    // The faulty session did what the clean one did.
    void ExpectAsClean(const SessionResult& faulty) const {
        EXPECT_EQ(faulty.opened, 0);
        EXPECT_EQ(faulty.marks, clean_.marks);
        EXPECT_EQ(Notation(faulty.atFarEnd), Notation(clean_.atFarEnd));
    }
    int CleanCalls(Call call) const { return cleanCalls_[static_cast<int>(call)]; }

    SessionResult clean_;
    int cleanCalls_[faults::kCallKinds] = {};
};

// ---------------------------------------------------------------------------
// Interrupted

// A host's signals interrupt whatever call they find: each call the session
// makes, interrupted once in its turn, must change nothing the host or the
// device sees.
TEST_F(FaultySession, AnEintrAtAnyCallOfTheSessionDoesNoHarm) {
    for (Call call : kAllCalls) {
        ASSERT_GT(CleanCalls(call), 0) << faults::NameOf(call) << " never called";
        for (int countdown = 0; countdown < CleanCalls(call); ++countdown) {
            SCOPED_TRACE(std::string("EINTR at ") + faults::NameOf(call) + " #" +
                         std::to_string(countdown));
            int struck = 0;
            ExpectAsClean(RunSessionWith({{call, countdown, EINTR}}, &struck));
            EXPECT_EQ(struck, 1);
        }
    }
}

// Signals that keep coming (a profiling timer, say) may make a call retry,
// but no wait of the port may start again from its beginning each time: a
// read with nothing waiting and a write on a full line still end within
// their waits. A child runs them, killed by its alarm if it hangs.
TEST(Interrupted, SignalsWithoutEndHoldNoWaitPastItsTime) {
    pty::PtyPair line;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        LibcFaults shim(line.SlavePath());
        platform::PortError error;
        const platform::PortHandle port = platform::OpenPort(line.SlavePath().c_str(), &error);
        if (port == platform::kInvalidPort) _exit(2);
        static_cast<void>(
            platform::SetUpSynthesizerLine(port, pty::kDriverTimeouts, pty::kDriverQueues));
        shim.Inject({Call::kPoll, 0, EINTR, faults::kPersistent});
        std::uint8_t byte = 0;
        std::uint32_t count = 0;
        static_cast<void>(platform::ReadPortByte(port, &byte, &count, &error));
        const Bytes block(4096, 'a');
        for (int i = 0; i < 100; ++i) {
            if (!platform::WritePort(port, block.data(), 4096, 20, &count, &error) || count < 4096) {
                _exit(0);  // the line filled and the write came back within its wait
            }
        }
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << ": a wait hung";
    if (WIFEXITED(status)) EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------------------
// Would block, short writes

TEST_F(FaultySession, AWriteOrAReadThatWouldBlockIsWaitedForAndDoesNoHarm) {
    const Fault cases[] = {
        {Call::kWrite, 0, EAGAIN, 3},
        {Call::kWrite, 2, EAGAIN, 3},  // the text's first packet
        {Call::kRead, 0, EAGAIN, 1},
        {Call::kRead, 1, EAGAIN, 1},
    };
    for (const Fault& fault : cases) {
        SCOPED_TRACE(std::string("EAGAIN at ") + faults::NameOf(fault.call) + " #" +
                     std::to_string(fault.countdown));
        int struck = 0;
        ExpectAsClean(RunSessionWith({fault}, &struck));
        EXPECT_EQ(struck, fault.times);
    }
}

// write(2) may take fewer bytes than it is given: the backend writes the
// rest, and only the rest, so the device hears every byte once.
TEST_F(FaultySession, WritesThatTakeFewerBytesSendOnlyTheRest) {
    struct ShortCase {
        const char* name;
        Fault fault;
    };
    const ShortCase cases[] = {
        {"the reset's first write takes 1 byte", {Call::kWrite, 0, 0, 1, 1}},
        {"the text's first write takes 3 bytes", {Call::kWrite, 2, 0, 1, 3}},
        {"the text's first write takes none", {Call::kWrite, 2, 0, 1, 0}},
        {"every write takes 1 byte", {Call::kWrite, 0, 0, faults::kPersistent, 1}},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        int struck = 0;
        ExpectAsClean(RunSessionWith({c.fault}, &struck));
        EXPECT_GE(struck, 1);
    }
}

// ---------------------------------------------------------------------------
// The device gone

struct GoneCase {
    const char* name;
    Call call;
    int error;
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class DeviceGone : public ::testing::TestWithParam<GoneCase> {
protected:
    void TearDown() override { theDriver.Close(); }
};

// A hard error on the port: the link lets it go at once, and the host's
// later calls (its polls, about once a second) open it again by the same
// name. The device then hears its lasting settings, then the speech kept
// meanwhile, then what comes next; nothing twice.
TEST_P(DeviceGone, ThePortIsOpenedAgainByItsNameAndHearsItsSettingsThenTheKeptSpeech) {
    const GoneCase& c = GetParam();
    pty::PtyPair line;
    LibcFaults shim(line.SlavePath());
    ASSERT_EQ(theDriver.Open(0, line.SlavePath().c_str(), 0, 0), 0);
    ASSERT_EQ(line.ReceiveAtFarEnd(kResetSequence.size(), kPatience), kResetSequence);
    // The first space after Open ends a packet: the commands make theirs.
    theDriver.Speak("\x01" "5s\x01" "42p one two\n");
    const Bytes first = BytesOf(std::string("\x01" "5s\0\x01" "42p\0one two\0", 17));
    ASSERT_EQ(Notation(line.ReceiveAtFarEnd(first.size(), kPatience)), Notation(first));

    shim.Inject({c.call, shim.Calls(c.call), c.error});
    if (c.call == Call::kRead) {
        theDriver.PollIndex();
        EXPECT_TRUE(PortIsLost());
    }
    theDriver.Speak("three four\n");
    if (c.call == Call::kWrite) EXPECT_TRUE(PortIsLost());
    EXPECT_EQ(shim.Injected(c.call), 1);

    // The host polls for marks, as it does every few milliseconds.
    const auto deadline = Clock::now() + kPatience;
    while (PortIsLost() && Clock::now() < deadline) {
        theDriver.PollIndex();
        std::this_thread::sleep_for(milliseconds(2));
    }
    ASSERT_FALSE(PortIsLost()) << "the port was never opened again";
    EXPECT_EQ(shim.Calls(Call::kOpen), 2);
    EXPECT_EQ(shim.Calls(Call::kTcsetattr), 2) << "the line was not set up again";
    theDriver.Speak("five\n");

    const Bytes after = BytesOf(std::string("\x01" "6B\0\x01" "42p\0\x01" "5s\0"
                                            "three four\0five\0", 29));
    EXPECT_EQ(Notation(line.ReceiveAtFarEnd(after.size(), kPatience)), Notation(after));
    EXPECT_TRUE(DeviceIsAnswering());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, DeviceGone,
    ::testing::Values(GoneCase{"WriteEio", Call::kWrite, EIO},
                      GoneCase{"WriteEnxio", Call::kWrite, ENXIO},
                      GoneCase{"WriteEnodev", Call::kWrite, ENODEV},
                      GoneCase{"ReadEio", Call::kRead, EIO},
                      GoneCase{"ReadEnxio", Call::kRead, ENXIO},
                      GoneCase{"ReadEnodev", Call::kRead, ENODEV}),
    [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A mode set only in part

const Fault kPartialMode = {Call::kTcsetattr, 0, 0, 1, -1, true};

// tcsetattr succeeds when any part of a change was made: the set-up reads
// the line back and says that it was not set.
TEST(PartialMode, TheSetUpSaysTheLineWasNotSet) {
    pty::PtyPair line;
    LibcFaults shim(line.SlavePath());
    shim.Inject(kPartialMode);
    platform::PortError error;
    const platform::PortHandle port = platform::OpenPort(line.SlavePath().c_str(), &error);
    ASSERT_NE(port, platform::kInvalidPort);

    const platform::LineSetUpReport report =
        platform::SetUpSynthesizerLine(port, pty::kDriverTimeouts, pty::kDriverQueues);

    EXPECT_TRUE(report.stateRead);
    EXPECT_FALSE(report.stateSet);
    termios now{};
    ASSERT_EQ(tcgetattr(line.SlaveFd(), &now), 0);
    EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B9600)) << "the part that was made";
    EXPECT_NE(now.c_iflag & IXON, 0u) << "the part left undone";
    platform::ClosePort(port);
}

// The user whose synthesizer stays silent finds it in the log.
TEST(PartialMode, TheDriversLogSaysTheLineWasNotSet) {
    test::TempDir dir("libc-faults");
    const std::string log = dir.File("nivora.log");
    diagnostics::ApplySettings(log.c_str(), 0);
    pty::PtyPair line;
    {
        LibcFaults shim(line.SlavePath());
        shim.Inject(kPartialMode);
        EXPECT_EQ(theDriver.Open(0, line.SlavePath().c_str(), 0, 0), 0);
        theDriver.Close();
    }
    diagnostics::ApplySettings("", 0);
    EXPECT_NE(test::ReadFile(log).find("line set FAILED"), std::string::npos);
}

}  // namespace
}  // namespace nivora

// How the link judges the device and the port over the fake's far end: the
// probes while the device does not answer, the evidence that takes it for
// answering again on each kind of port, a port that went away and came back
// behind its name, and the words for a port that would not open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/link/link_test_support.h"

namespace nivora::linktest {
namespace {

using namespace std::string_literals;

// Gives the line up: a far end that stopped reading behind a port that
// buffers `capacity` bytes, filled by packets until the link gives up.
void StallBehindABuffer(std::uint32_t capacity) {
    fake::port.StopReading(capacity);
    for (int packet = 0; packet < 1000 && DeviceIsAnswering(); ++packet) {
        SendText("Hello,world\0"s);
    }
    ASSERT_FALSE(DeviceIsAnswering());
}

// One packet later, spaced past the probe interval.
void SpeakAfterAnInterval(const std::string& text) {
    fake::port.nowMs += kProbeIntervalMs;
    SendText(text);
}

// ---------------------------------------------------------------------------
// While the device does not answer

TEST(NotAnswering, EachWriteIsOneBriefAttemptAndNoneForAWhileAfterOneFailed) {
    OpenLinkOnFreshPort();
    StallBehindABuffer(0);
    ForgetPortRecord();

    const std::uint64_t start = fake::port.nowMs;
    for (int packet = 0; packet < 10; ++packet) SendText("More words\0"s);

    // The give-up started the interval: nothing is tried within it.
    EXPECT_TRUE(fake::port.calls.empty());
    EXPECT_EQ(fake::port.nowMs, start);
    SpeakAfterAnInterval("Again\0"s);
    EXPECT_EQ(fake::port.CallsOf(CallKind::kWrite).size(), 1u);
    EXPECT_LE(fake::port.nowMs - start - kProbeIntervalMs, kProbeWaitMs);
}

// One write that gets through says nothing on a port without modem lines:
// after a purge of the link's own (a stop), a port that buffers has room
// whether or not anything reads it.
TEST(NotAnswering, WritesIntoRoomTheLinksOwnPurgeMadeAreNoEvidence) {
    OpenLinkOnFreshPort();
    StallBehindABuffer(2048);
    fake::port.nowMs += kProbeIntervalMs;
    CancelSpeech();

    for (int packet = 0; packet < 10; ++packet) SpeakAfterAnInterval("Words\0"s);

    // The cancel and every probe went through.
    EXPECT_EQ(fake::port.bufferRoom, 2048u - 1 - 10 * 6);
    EXPECT_FALSE(DeviceIsAnswering()) << "the link's own room taken for the device reading";
}

// A line that lets a write through now and then, never steadily.
TEST(NotAnswering, ALineThatFlickersIsNeverTakenForAnswering) {
    OpenLinkOnFreshPort();
    StallBehindABuffer(0);
    fake::port.writePolicy = [](int attempt, const Bytes&) {
        return attempt % 2 == 0 ? fake::WriteOutcome::Success() : fake::WriteOutcome::Short(1);
    };

    for (int packet = 0; packet < 40; ++packet) SpeakAfterAnInterval("Flicker\0"s);

    EXPECT_FALSE(DeviceIsAnswering());
}

// A far end that reads a byte or two before each write: tiny packets go
// through every time, and still show nothing.
TEST(NotAnswering, TinyWritesThroughAFarEndThatReadsAByteOrTwoAreNoEvidence) {
    OpenLinkOnFreshPort();
    StallBehindABuffer(0);
    fake::port.writePolicy = [](int, const Bytes& bytes) {
        return bytes.size() <= 2 ? fake::WriteOutcome::Success() : fake::WriteOutcome::Short(2);
    };

    for (int packet = 0; packet < 40; ++packet) SpeakAfterAnInterval("a\0"s);

    EXPECT_FALSE(DeviceIsAnswering());
}

struct EvidenceCase {
    const char* name;
    bool modemLines;
    bool countsQueue;
    int probesUntilAnswering;
};

void PrintTo(const EvidenceCase& c, std::ostream* os) { *os << c.name; }

class AnsweringAgain : public ::testing::TestWithParam<EvidenceCase> {};

// The far end stops reading, the link gives up, the far end reads again:
// how many probes each kind of port needs before the device counts as
// answering, on the evidence that port can give.
TEST_P(AnsweringAgain, TakesTheEvidenceThePortCanGive) {
    const EvidenceCase& c = GetParam();
    OpenLinkOnFreshPort();
    fake::port.reportsModemLines = c.modemLines;
    fake::port.reportsOutputQueue = c.countsQueue;
    StallBehindABuffer(8);
    const Bytes stalled = fake::port.Wire();
    fake::port.ReadAgain();

    int probes = 0;
    while (!DeviceIsAnswering() && probes < 10) {
        SpeakAfterAnInterval("More,words\0"s);
        ++probes;
    }

    EXPECT_EQ(probes, c.probesUntilAnswering);
    // Every byte once: the kept rest of the stalled packet, then each probe.
    Bytes expected = ToBytes("Hello,world\0"s);
    for (int i = 0; i < probes; ++i) expected = Concat(expected, ToBytes("More,words\0"s));
    EXPECT_EQ(stalled, ToBytes("Hello,wo"s));
    EXPECT_EQ(fake::port.Wire(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, AnsweringAgain,
    ::testing::Values(EvidenceCase{"a serial port with CTS high", true, false, 1},
                      EvidenceCase{"a port whose output queue drains", false, true, 1},
                      EvidenceCase{"a pseudo-terminal", false, false, kProbesToTrust}));

// Where the port reports its modem lines, a write is not even tried while
// CTS is low: the device would take nothing.
TEST(NotAnswering, NothingIsTriedWhileCtsIsLow) {
    OpenLinkOnFreshPort();
    fake::port.reportsModemLines = true;
    fake::port.ctsLowUntilMs = fake::kNever;
    SendText("Hello\0"s);
    ASSERT_FALSE(DeviceIsAnswering());
    ForgetPortRecord();

    SpeakAfterAnInterval("Words\0"s);

    EXPECT_TRUE(CallsAre(ExpectedCalls().ReadModemLines()));
}

// ---------------------------------------------------------------------------
// A port that went away

TEST(LostPort, AWriteThatFindsThePortGoneLetsItGo) {
    OpenLinkOnFreshPort();
    fake::port.gone = true;

    SendText("Hello\0"s);

    EXPECT_TRUE(CallsAre(ExpectedCalls().Write(ToBytes("Hello\0"s)).Close()));
    EXPECT_TRUE(PortIsLost());
    EXPECT_TRUE(LinkIsOpen());
    EXPECT_FALSE(DeviceIsAnswering());
    EXPECT_EQ(Pending(), ToBytes("Hello\0"s)) << "the speech is kept for the port's return";
}

// A stop is often the first call after the device went away (the user
// heard it stop): its purge finds the port gone, and no write waits on it.
TEST(LostPort, AStopWhosePurgeFindsThePortGoneWritesNothing) {
    OpenLinkOnFreshPort();
    fake::port.gone = true;

    CancelSpeech();

    EXPECT_TRUE(CallsAre(ExpectedCalls().Purge(kPurgeForStop).Close()));
    EXPECT_TRUE(PortIsLost());
    EXPECT_TRUE(LinkIsOpen());
}

// Polls are what a host makes while it waits; they try the name again, at
// most once a second, however often they come.
TEST(LostPort, PollsTryTheNameAgainAboutOnceASecond) {
    OpenLinkOnFreshPort();
    fake::port.gone = true;
    SendText("Hello\0"s);
    ForgetPortRecord();

    const std::uint64_t lostAt = fake::port.nowMs;
    for (int poll = 0; poll < 2000; ++poll) {
        EXPECT_EQ(ReadByte(), -1);
        fake::port.nowMs += 2;
    }

    const std::vector<PortCall> opens = fake::port.CallsOf(CallKind::kOpen);
    EXPECT_EQ(opens.size(),
              (fake::port.nowMs - lostAt + kReopenIntervalMs - 1) / kReopenIntervalMs);
    for (const PortCall& open : opens) EXPECT_EQ(open.name, "COM1");
}

// The device came back (an adapter plugged in again, a synthesizer switched
// on): it has lost its settings, so the link sends them first, then the
// speech it kept.
TEST(LostPort, WhenThePortIsBackItsLastingSettingsGoOutFirstThenTheKeptSpeech) {
    OpenLinkOnFreshPort();
    SendText(
        "\x01"
        "3O\0"
        "\x01"
        "7s\0"
        "\x01"
        "42p\0"
        "\x01"
        "12i\0"
        "\x01"
        "8s\0"s);
    fake::port.gone = true;
    SendText("Hello\0"s);
    ForgetPortRecord();

    fake::port.gone = false;
    fake::port.nowMs += kReopenIntervalMs;
    EXPECT_EQ(ReadByte(), -1);

    EXPECT_FALSE(PortIsLost());
    EXPECT_TRUE(DeviceIsAnswering());
    EXPECT_EQ(fake::port.CallsOf(CallKind::kSetUpLine).size(), 1u);
    EXPECT_EQ(Printable(fake::port.Wire()), Printable(ToBytes("\x01"
                                                              "6B\0"
                                                              "\x01"
                                                              "3O\0"
                                                              "\x01"
                                                              "42p\0"
                                                              "\x01"
                                                              "8s\0"
                                                              "Hello\0"s)));
}

// A stop right after the port came back drops the speech the link kept, not
// the settings the device must get again.
TEST(LostPort, AStopBeforeTheSettingsWentOutDropsSpeechButNotThem) {
    OpenLinkOnFreshPort();
    SendText(
        "\x01"
        "3O\0"s);
    fake::port.gone = true;
    SendText("Hello\0"s);
    fake::port.gone = false;
    fake::port.ctsLowUntilMs = fake::kNever;
    fake::port.nowMs += kReopenIntervalMs;
    EXPECT_EQ(ReadByte(), -1);
    ASSERT_FALSE(PortIsLost());
    ForgetPortRecord();

    CancelSpeech();
    fake::port.ctsLowUntilMs = 0;
    fake::port.nowMs += kProbeIntervalMs;
    SendText("Yo\0"s);

    EXPECT_EQ(Printable(fake::port.Wire()), Printable(ToBytes("\x01"
                                                              "6B\0"
                                                              "\x01"
                                                              "3O\0"
                                                              "\x18"
                                                              "Yo\0"s)));
}

// The line had taken the start of a packet when the port went away: the
// device that kept that start hears the packet's rest before its settings,
// so that no command lands inside the text.
TEST(LostPort, APacketCutShortByTheLossIsFinishedBeforeTheSettingsGoOut) {
    OpenLinkOnFreshPort();
    SendText(
        "\x01"
        "42p\0"s);
    // The packet's first attempt takes "Hel"; the retry finds the port gone.
    fake::port.writePolicy = [](int, const Bytes& bytes) {
        return bytes.size() == 6 ? fake::WriteOutcome::Short(3) : fake::WriteOutcome::Gone();
    };
    SendText("Hello\0"s);
    ASSERT_TRUE(PortIsLost());
    fake::port.writePolicy = nullptr;

    fake::port.nowMs += kReopenIntervalMs;
    EXPECT_EQ(ReadByte(), -1);

    EXPECT_EQ(Printable(fake::port.Wire()), Printable(ToBytes("\x01"
                                                              "42p\0"
                                                              "Hello\0"
                                                              "\x01"
                                                              "6B\0"
                                                              "\x01"
                                                              "42p\0"s)));
}

TEST(LostPort, AReadThatFindsThePortGoneLosesItToo) {
    OpenLinkOnFreshPort();
    fake::port.gone = true;

    EXPECT_EQ(ReadByte(), -1);

    EXPECT_TRUE(PortIsLost());
}

// A port let go while its device takes nothing: what is queued for it is
// discarded first, since it would go out long after or never.
TEST(NotAnswering, ClosingDiscardsWhatTheLineHoldsFirst) {
    OpenLinkOnFreshPort();
    StallBehindABuffer(0);
    ForgetPortRecord();

    CloseLink();

    EXPECT_TRUE(CallsAre(ExpectedCalls().Purge(kPurgeOutputOnly).Close()));
}

TEST(LostPort, CloseGivesTheLostPortUp) {
    OpenLinkOnFreshPort();
    fake::port.gone = true;
    SendText("Hello\0"s);
    CloseLink();
    ForgetPortRecord();

    fake::port.gone = false;
    fake::port.nowMs += 10 * kReopenIntervalMs;
    EXPECT_EQ(ReadByte(), -1);
    SendText("More\0"s);

    EXPECT_TRUE(fake::port.calls.empty());
    EXPECT_FALSE(LinkIsOpen());
}

// ---------------------------------------------------------------------------
// A port that would not open

struct ProblemCase {
    platform::PortFault fault;
    const char* group;
    const char* words;
};

TEST(OpenProblem, SaysWhyInWordsAUserCanActOn) {
    const ProblemCase cases[] = {
        {platform::PortFault::kNoSuchPort, "", "no such device"},
        {platform::PortFault::kAccessDenied, "dialout",
         "permission denied: add yourself to the group dialout, which owns the port, then log "
         "out and in again"},
        {platform::PortFault::kAccessDenied, "", "permission denied"},
        {platform::PortFault::kInUse, "", "in use by another program"},
        {platform::PortFault::kNotASerialPort, "", "not a serial port"},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.words);
        fake::port.Reset();
        fake::port.openFails = true;
        fake::port.openFailure = {c.fault, fake::kFakeOsError};
        fake::port.ownerGroup = c.group;

        EXPECT_FALSE(OpenLink("/dev/ttyUSB0"));

        EXPECT_EQ(std::string(OpenProblem()),
                  std::string(c.words) + " (fake system error 5, code 5)");
    }
    fake::port.Reset();
    EXPECT_TRUE(OpenLink("/dev/ttyUSB0"));
    EXPECT_STREQ(OpenProblem(), "");
}

}  // namespace
}  // namespace nivora::linktest

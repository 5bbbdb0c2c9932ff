// Fault injection on the link: every write failing, every k-th write or read
// failing, and short writes of every length. For each, the bytes that reach
// the device (every one once, in order) and what the link keeps for later.
//
//   EveryKthWriteFails   k = 1..20 over an utterance with a stop in it
//   DeadLine             every write failing, then the line coming back
//   ShortWrite           every short length of a full packet, once or always
//   EveryKthReadFails    k = 1..20 over a run of index marks
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/serial_synth_driver.h"
#include "tests/link/link_test_support.h"

namespace nivora::linktest {
namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Every k-th write attempt fails

const std::string kBeforeStop = "Good morning. How are you?\0"s;
const std::string kAfterStop = "Fine, thanks.\0"s;

class EveryKthWriteFails : public ::testing::TestWithParam<int> {};

// A retry sends only what the line has not taken, so whatever fails, every
// byte that reaches the device reaches it once, in order; with a failure
// never twice in a row, everything does.
TEST_P(EveryKthWriteFails, EveryByteGetsOutOnceInOrder) {
    const int k = GetParam();
    OpenLinkOnFreshPort();
    fake::port.writePolicy = [k](int attempt, const Bytes&) {
        return attempt % k == 0 ? fake::WriteOutcome::Failure() : fake::WriteOutcome::Success();
    };

    SendText(kBeforeStop);
    CancelSpeech();
    SendText(kAfterStop);

    if (k == 1) {
        // Nothing got out; the link still owes the device the cancel, then
        // the packets after the stop.
        EXPECT_TRUE(fake::port.Wire().empty());
        EXPECT_EQ(Printable(Pending()), Printable(ToBytes("\x18"
                                                          "Fine,\0thanks.\0"s)));
    } else {
        const Bytes everything = ToBytes(
            "Good\0morning. How are you?\0\x18"
            "Fine,\0thanks.\0"s);
        EXPECT_EQ(Printable(fake::port.Wire()), Printable(everything));
        EXPECT_EQ(test::Link().packetLength, 0);
        EXPECT_TRUE(DeviceIsAnswering());
    }
}

INSTANTIATE_TEST_SUITE_P(K, EveryKthWriteFails, ::testing::Range(1, 21),
                         ::testing::PrintToStringParamName());

// ---------------------------------------------------------------------------
// Every write fails, then the line comes back

void FailEveryWrite() {
    fake::port.writePolicy = [](int, const Bytes&) { return fake::WriteOutcome::Failure(); };
}

void HealTheLine() { fake::port.writePolicy = nullptr; }

// The driver's Open on a dead line: its reset sequence goes through the
// packet writer's retries like any other packet, and is kept whole.
TEST(DeadLine, OpenOnADeadLineKeepsTheResetSequenceAndSendsItWhole) {
    fake::port.Reset();
    FailEveryWrite();

    ASSERT_EQ(theDriver.Open(0, "COM1", 0, 0), 0);
    const Bytes both = ToBytes(
        "\x01@\0\x01"
        "6B\0"s);
    EXPECT_TRUE(fake::port.Wire().empty());
    // The first packet fails until the retry bound runs out; the second is
    // one probe, after the settling pause.
    constexpr std::uint32_t kSettleMs = 100;
    EXPECT_EQ(fake::port.PausedMs(), kPausedGivingUpMs + kSettleMs);
    EXPECT_EQ(fake::port.CallsOf(CallKind::kWrite).size(), kPacketAttemptsInBound + 1u);

    HealTheLine();
    fake::port.nowMs += kProbeIntervalMs;
    SendText("Hello\0"s);

    EXPECT_EQ(Printable(fake::port.Wire()), Printable(Concat(both, ToBytes("Hello\0"s))));
}

TEST(DeadLine, LongTextIsKeptWholeUntilTheLineComesBack) {
    OpenLinkOnFreshPort();
    FailEveryWrite();
    const Bytes text = Concat(Letters(2 * kPacketBytes + 88), {kEnd});

    SendAll(text);
    // The first full packet given up after the bound, the rest held back
    // within the probe interval: all of it pending.
    EXPECT_TRUE(fake::port.Wire().empty());
    EXPECT_EQ(Pending(), text);
    EXPECT_EQ(fake::port.PausedMs(), kPausedGivingUpMs);

    HealTheLine();
    ForgetPortRecord();
    fake::port.nowMs += kProbeIntervalMs;
    SendText("ok\0"s);
    EXPECT_TRUE(CallsAre(ExpectedCalls().Probe(Concat(text, ToBytes("ok\0"s)))));
}

// Nine quick failures of the cancel byte are no sign of a dead device; the
// cancel is owed, and the device hears it before any new speech.
TEST(DeadLine, ACancelTheLineDidNotTakeIsOwedAndGoesOutFirst) {
    OpenLinkOnFreshPort();
    FailEveryWrite();

    CancelSpeech();
    EXPECT_TRUE(
        CallsAre(ExpectedCalls().Purge(kPurgeForStop).DirectAttempts({kCancel}, kDirectAttempts)));
    EXPECT_TRUE(DeviceIsAnswering()) << "nine quick failures taken for a dead device";

    HealTheLine();
    ForgetPortRecord();
    SendText("\0Again\0"s);
    EXPECT_EQ(PrintableWrites(), std::vector<std::string>{"\\x18Again\\x00"});
}

// The cancel is owed, and a host that only polls (it waits for marks) still
// gets it out, at most once every probe interval.
TEST(DeadLine, PollsPushWhatIsOwedWhenTheLineTakesItAgain) {
    OpenLinkOnFreshPort();
    FailEveryWrite();
    CancelSpeech();
    HealTheLine();
    ForgetPortRecord();

    EXPECT_EQ(ReadByte(), -1);

    EXPECT_EQ(fake::port.Wire(), Bytes{kCancel});
    EXPECT_TRUE(Pending().empty());
}

// ---------------------------------------------------------------------------
// Short writes

// The largest packet the link writes at a terminator.
const Bytes kFullPacket = Concat(Letters(kPacketBytes - 1), {kEnd});

class ShortWrite : public ::testing::TestWithParam<int> {
protected:
    // Attempts first..last take only `GetParam()` bytes; the others take all.
    void ShortenAttempts(int first, int last) {
        const auto accepted = static_cast<std::uint32_t>(GetParam());
        fake::port.writePolicy = [=](int attempt, const Bytes&) {
            return attempt >= first && attempt <= last ? fake::WriteOutcome::Short(accepted)
                                                       : fake::WriteOutcome::Success();
        };
    }
};

// A line that holds part of a packet back once: the retry sends the rest,
// and the device hears the packet once.
TEST_P(ShortWrite, OnceIsResumedWithTheRest) {
    OpenLinkOnFreshPort();
    ShortenAttempts(1, 1);

    SendAll(kFullPacket);

    const Bytes rest(kFullPacket.begin() + GetParam(), kFullPacket.end());
    EXPECT_TRUE(CallsAre(ExpectedCalls().Write(kFullPacket).Retry(rest, kPacketPauseMs)));
    EXPECT_EQ(fake::port.Wire(), kFullPacket);
    EXPECT_EQ(test::Link().packetLength, 0);
}

// A line that holds part back every time: what the line took and what the
// link keeps are the packet, byte for byte; the kept rest goes out with the
// next write once the line takes it.
TEST_P(ShortWrite, EveryAttemptShortLosesNothingAndRepeatsNothing) {
    OpenLinkOnFreshPort();
    ShortenAttempts(1, kPacketAttempts);

    SendAll(kFullPacket);
    EXPECT_EQ(Concat(fake::port.Wire(), Pending()), kFullPacket);
    EXPECT_LE(fake::port.PausedMs(), kRetryBoundMs);

    HealTheLine();
    fake::port.nowMs += kProbeIntervalMs;
    SendText("ok\0"s);
    EXPECT_EQ(fake::port.Wire(), Concat(kFullPacket, ToBytes("ok\0"s)));
}

INSTANTIATE_TEST_SUITE_P(Length, ShortWrite, ::testing::Range(0, static_cast<int>(kPacketBytes)),
                         ::testing::PrintToStringParamName());

// ---------------------------------------------------------------------------
// Every k-th read fails

class EveryKthReadFails : public ::testing::TestWithParam<int> {};

TEST_P(EveryKthReadFails, EveryMarkArrivesInOrderAndNothingElseIsDisturbed) {
    const int k = GetParam();
    constexpr int kReads = 60;
    OpenLinkOnFreshPort();
    SendText("ab");

    // A failed read consumes nothing, so the marks only move on past it.
    std::vector<int> expected;
    ExpectedCalls expectedCalls;
    int nextMark = 0;
    for (int read = 1; read <= kReads; ++read) {
        expectedCalls.Read();
        if (read % k == 0) {
            fake::port.readQueue.push_back(fake::kFailedRead);
            expected.push_back(-1);
            expectedCalls.ClearErrors();
        } else {
            fake::port.readQueue.push_back(nextMark);
            expected.push_back(nextMark);
            nextMark = (nextMark + 7) % 100;
        }
    }

    std::vector<int> results;
    for (int read = 0; read < kReads; ++read) results.push_back(ReadByte());

    EXPECT_EQ(results, expected);
    EXPECT_TRUE(CallsAre(expectedCalls));
    EXPECT_EQ(fake::port.PausedMs(), 0u);
    SendByte(kEnd);
    EXPECT_EQ(PrintableWrites(), std::vector<std::string>{"ab\\x00"});
}

INSTANTIATE_TEST_SUITE_P(K, EveryKthReadFails, ::testing::Range(1, 21),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace nivora::linktest

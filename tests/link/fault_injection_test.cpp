// Fault injection on the link: every write failing, every k-th write or read
// failing, and short writes of every length. For each, the exact recovery
// calls, the bytes that reach the device, and how long the host is held up,
// counted in the pauses the link asks for.
//
//   LineModel            expected calls, wire and pauses, worked out from
//                        the retry rules for any failing attempt
//   EveryKthWriteFails   k = 1..20 over an utterance with a stop in it
//   DeadLine             every write failing, then the line coming back
//   ShortWrite           every short length of a full packet, once or always
//   EveryKthReadFails    k = 1..20 over a run of index marks
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/serial_synth_driver.h"
#include "tests/link/link_test_support.h"

namespace nivora::linktest {
namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// The retry rules, as a model of the line

// What the link must do for a series of packets and stops, given which write
// attempts fail: a packet is retried up to 199 times and kept on failure, to
// go out in front of the next one; a stop purges, drops a kept packet and
// sends the cancel byte with up to 9 attempts. A writer stops retrying once
// its pauses have taken the retry bound since its first failure; from then
// on the device counts as not answering and each write is one probe, until
// one goes through. Running out of attempts first loses the bytes but
// changes nothing else. Failures here are quick: only the pauses take time.
class LineModel {
public:
    explicit LineModel(std::function<bool(int attempt)> fails) : fails_(std::move(fails)) {}

    void Packet(const Bytes& packet) {
        const Bytes whole = Concat(kept_, packet);
        kept_.clear();
        if (!Write(whole, kPacketAttempts, kPacketPauseMs)) kept_ = whole;
    }

    void Stop() {
        calls.Purge();
        roomOfOurOwn_ = true;
        kept_.clear();
        Write({kCancel}, kDirectAttempts, kDirectPauseMs);
    }

    ExpectedCalls calls;
    Bytes wire;
    std::uint32_t pausedMs = 0;

private:
    bool Write(const Bytes& bytes, int attempts, std::uint32_t pauseMs) {
        if (notAnswering_) return Probe(bytes);
        const std::uint32_t retryEnd = pausedMs + static_cast<std::uint32_t>(kRetryBoundMs);
        for (int made = 1;; ++made) {
            if (!fails_(++attempt_)) {
                calls.Write(bytes);
                wire = Concat(wire, bytes);
                return true;
            }
            calls.FailedAttempt(bytes, pauseMs);
            pausedMs += pauseMs;
            if (pausedMs >= retryEnd) break;
            if (made == attempts) return false;  // out of attempts, not of time
        }
        calls.GiveUp();
        notAnswering_ = true;
        roomOfOurOwn_ = true;  // the last recovery purged
        return false;
    }

    // The first probe after a purge of the link's own shows nothing when it
    // goes through; the port has room then whether or not anything reads.
    bool Probe(const Bytes& bytes) {
        const bool intoOurOwnRoom = roomOfOurOwn_;
        roomOfOurOwn_ = false;
        if (fails_(++attempt_)) {
            calls.FailedProbe(bytes);
            return false;
        }
        wire = Concat(wire, bytes);
        if (intoOurOwnRoom) {
            calls.ProbeIntoOurOwnRoom(bytes);
            return true;
        }
        calls.Probe(bytes);
        notAnswering_ = false;
        return true;
    }

    std::function<bool(int)> fails_;
    Bytes kept_;
    int attempt_ = 0;
    bool notAnswering_ = false;
    bool roomOfOurOwn_ = false;
};

// ---------------------------------------------------------------------------
// Every k-th write attempt fails

const std::string kBeforeStop = "Good morning. How are you?\0"s;
const std::string kAfterStop = "Fine, thanks.\0"s;

// The same utterance as the link packs it: the first space after the opening
// and after the stop each ends a packet.
void PlayUtterance(LineModel& model) {
    model.Packet(ToBytes("Good\0"s));
    model.Packet(ToBytes("morning. How are you?\0"s));
    model.Stop();
    model.Packet(ToBytes("Fine,\0"s));
    model.Packet(ToBytes("thanks.\0"s));
}

class EveryKthWriteFails : public ::testing::TestWithParam<int> {};

TEST_P(EveryKthWriteFails, RecoversExactlyAndLosesNothingItMayKeep) {
    const int k = GetParam();
    const auto fails = [k](int attempt) { return attempt % k == 0; };
    OpenLinkOnFreshPort();
    fake::port.writePolicy = [fails](int attempt, const Bytes&) {
        return fails(attempt) ? fake::WriteOutcome::Failure() : fake::WriteOutcome::Success();
    };

    SendText(kBeforeStop);
    CancelSpeech();
    SendText(kAfterStop);

    LineModel model(fails);
    PlayUtterance(model);
    EXPECT_TRUE(CallsAre(model.calls));
    EXPECT_EQ(Printable(fake::port.Wire()), Printable(model.wire));
    EXPECT_EQ(fake::port.PausedMs(), model.pausedMs);

    if (k == 1) {
        // Nothing got out; only the packets after the stop are still held.
        EXPECT_TRUE(fake::port.Wire().empty());
        EXPECT_EQ(
            Printable(Bytes(test::Link().packet, test::Link().packet + test::Link().packetLength)),
            Printable(ToBytes("Fine,\0thanks.\0"s)));
    } else {
        // One failure in a row at most: every byte gets out, in order.
        const Bytes everything = ToBytes(
            "Good\0morning. How are you?\0\x18"
            "Fine,\0thanks.\0"s);
        EXPECT_EQ(Printable(fake::port.Wire()), Printable(everything));
        EXPECT_EQ(test::Link().packetLength, 0);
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
// packet writer's retries like any other packet.
TEST(DeadLine, OpenOnADeadLineKeepsTheResetSequenceAndSendsItWhole) {
    fake::port.Reset();
    FailEveryWrite();

    ASSERT_EQ(theDriver.Open(0, "COM1", 0, 0), 0);
    const Bytes reset = ToBytes("\x01@\0"s);
    const Bytes both = ToBytes(
        "\x01@\0\x01"
        "6B\0"s);
    EXPECT_TRUE(fake::port.Wire().empty());
    // The first packet fails until the retry bound runs out; the second is
    // one probe, after the settling pause.
    constexpr std::uint32_t kSettleMs = 100;
    EXPECT_EQ(fake::port.PausedMs(), kRetryBoundMs + kSettleMs);

    HealTheLine();
    SendText("Hello\0"s);

    std::vector<std::string> expectedAttempts(kPacketAttemptsInBound, Printable(reset));
    expectedAttempts.push_back(Printable(both));
    expectedAttempts.push_back(Printable(Concat(both, ToBytes("Hello\0"s))));
    std::vector<std::string> attempts;
    for (const PortCall& call : fake::port.CallsOf(CallKind::kWrite)) {
        attempts.push_back(Printable(call.bytes));
    }
    EXPECT_EQ(attempts, expectedAttempts);
    EXPECT_EQ(Printable(fake::port.Wire()), Printable(Concat(both, ToBytes("Hello\0"s))));
    EXPECT_TRUE(DeviceIsAnswering());
}

TEST(DeadLine, LongTextKeepsOnlyItsNewestBytesUntilTheLineComesBack) {
    OpenLinkOnFreshPort();
    FailEveryWrite();
    const Bytes text = Letters(2 * kPacketBytes + 88);

    SendAll(text);
    SendByte(kEnd);
    // Two full packets given up early, the second in one probe, then the
    // last 88 bytes and their terminator kept.
    const Bytes newest = Concat(Bytes(text.end() - 88, text.end()), {kEnd});
    EXPECT_TRUE(fake::port.Wire().empty());
    EXPECT_EQ(test::Link().packetLength, static_cast<std::int32_t>(newest.size()));
    EXPECT_EQ(fake::port.PausedMs(), kRetryBoundMs);

    HealTheLine();
    ForgetPortRecord();
    SendText("ok\0"s);
    EXPECT_TRUE(CallsAre(ExpectedCalls().Probe(Concat(newest, ToBytes("ok\0"s)))));
}

TEST(DeadLine, DirectByteIsLostAfterNineAttemptsAndTheLinkGoesOn) {
    OpenLinkOnFreshPort();
    FailEveryWrite();

    CancelSpeech();
    EXPECT_TRUE(CallsAre(ExpectedCalls().Purge().FailedDirectAttempts(kCancel, kDirectAttempts)));
    EXPECT_TRUE(DeviceIsAnswering()) << "nine quick failures taken for a dead device";
    EXPECT_EQ(fake::port.PausedMs(), kDirectAttempts * kDirectPauseMs);

    HealTheLine();
    ForgetPortRecord();
    SendText("\0Again\0"s);
    EXPECT_EQ(PrintableWrites(), std::vector<std::string>{"Again\\x00"});
}

// ---------------------------------------------------------------------------
// Short writes

// The largest packet the link writes at a terminator.
const Bytes kFullPacket = Concat(Letters(kPacketBytes - 1), {kEnd});

Bytes Head(const Bytes& bytes, int length) { return Bytes(bytes.begin(), bytes.begin() + length); }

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

// A short count means the line held the packet back for a whole time-out:
// a retry may then use only what is left of the retry bound.
ExpectedCalls& CappedRetry(ExpectedCalls& calls, const Bytes& bytes, std::uint32_t msLeft) {
    platform::PortTimeouts capped = kNormalTimeouts;
    capped.writeTotalTimeoutMultiplier = 0;
    capped.writeTotalTimeoutConstant = msLeft;
    return calls.SetTimeouts(capped).Write(bytes).SetTimeouts(kNormalTimeouts);
}

TEST_P(ShortWrite, OnceIsRetriedWholeAndTheDeviceSeesTheHeadTwice) {
    OpenLinkOnFreshPort();
    ShortenAttempts(1, 1);

    SendAll(kFullPacket);

    ExpectedCalls expected;
    expected.FailedAttempt(kFullPacket, kPacketPauseMs);
    CappedRetry(expected, kFullPacket, kRetryBoundMs - kPacketPauseMs);
    EXPECT_TRUE(CallsAre(expected));
    EXPECT_EQ(fake::port.Wire(), Concat(Head(kFullPacket, GetParam()), kFullPacket));
    EXPECT_EQ(fake::port.PausedMs(), kPacketPauseMs);
    EXPECT_EQ(test::Link().packetLength, 0);
}

TEST_P(ShortWrite, EveryAttemptKeepsThePacketForTheNextWrite) {
    OpenLinkOnFreshPort();
    ShortenAttempts(1, kPacketAttemptsInBound);

    SendAll(kFullPacket);
    EXPECT_EQ(test::Link().packetLength, static_cast<std::int32_t>(kPacketBytes));
    SendText("ok\0"s);

    // Each retry gets what is left of the bound; once that is spent the
    // kept packet fills the buffer, so it goes out early, whole, in one
    // probe (into the room the last recovery made, which shows nothing), and
    // the new packet follows on its own, the probe that shows the device
    // answers again.
    ExpectedCalls expected;
    expected.FailedAttempt(kFullPacket, kPacketPauseMs);
    for (int attempt = 2; attempt <= kPacketAttemptsInBound; ++attempt) {
        const auto msLeft = static_cast<std::uint32_t>(kRetryBoundMs) -
                            static_cast<std::uint32_t>(attempt - 1) * kPacketPauseMs;
        CappedRetry(expected, kFullPacket, msLeft).ClearErrors().Purge().Pause(kPacketPauseMs);
    }
    expected.GiveUp().ProbeIntoOurOwnRoom(kFullPacket).Probe(ToBytes("ok\0"s));
    EXPECT_TRUE(CallsAre(expected));
    Bytes wire;
    for (int i = 0; i < kPacketAttemptsInBound; ++i) {
        wire = Concat(wire, Head(kFullPacket, GetParam()));
    }
    wire = Concat(Concat(wire, kFullPacket), ToBytes("ok\0"s));
    EXPECT_EQ(fake::port.Wire(), wire);
    EXPECT_EQ(fake::port.PausedMs(), kRetryBoundMs);
}

INSTANTIATE_TEST_SUITE_P(Length, ShortWrite, ::testing::Range(0, static_cast<int>(kPacketBytes)),
                         ::testing::PrintToStringParamName());

// A single byte can only be cut short to nothing, which is a failed attempt.
TEST(ShortDirectWrite, NothingTakenNineTimesLosesTheByte) {
    OpenLinkOnFreshPort();
    fake::port.writePolicy = [](int, const Bytes&) { return fake::WriteOutcome::Short(0); };

    WriteDirect('Z');

    EXPECT_TRUE(CallsAre(ExpectedCalls().FailedDirectAttempts('Z', kDirectAttempts)));
    EXPECT_TRUE(fake::port.Wire().empty());
}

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

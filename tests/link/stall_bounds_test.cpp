// Every way a line stalls, in a screen reader's reading session over the
// fake port's simulated clock (tests/support/reading_session.h): no host
// call past its bound, the device taken for not answering at most once
// while the stall lasts, and nothing the device hears twice, out of order
// or missing, but for what a stop dropped or what gave way when the pending
// bytes filled. The figures are simulated milliseconds, the same on any
// machine; ./run bench prints them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/reading_session.h"

namespace nivora::test {
namespace {

// The sessions of each row run with these seeds: other sentences, other
// interruptions, another far end for the kinds that draw one.
constexpr std::uint32_t kSeeds[] = {1, 2, 3, 4};

enum class Entry : std::uint8_t {
    kNever,     // the device keeps answering: the line takes everything in time
    kPromptly,  // the first call after the stall starts finds it out
    kMaybe,     // when the line fills, if it does, depending on the far end drawn
};

struct StallCase {
    const char* name;
    StallKind kind;
    int stallFrom;
    Entry entry;
    HostPace pace = HostPace::kWaitsForMarks;
    int sentences = 36;
    int stallUntil = 24;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

// A stall that shows at once is found out by the call that meets it: the
// largest packet's wait and the retry bound, then the next call.
constexpr std::uint32_t kLargestPacket = 256;
constexpr std::uint64_t kFoundOutWithinMs = AnsweringBoundMs(kLargestPacket) + kNotAnsweringBoundMs;

std::string Figures(const SessionFigures& f) {
    const auto call = [](const char* name, const CallFigures& c) {
        return std::string(name) + " " + std::to_string(c.worstMs) + "/" +
               std::to_string(c.worstBoundMs) + " ms";
    };
    return call("Open", f.open) + ", " + call("Speak", f.speak) + ", " +
           call("PollIndex", f.poll) + ", " + call("StopSpeech", f.stop) +
           "; entered " + std::to_string(f.entered) + " after " +
           std::to_string(f.enteredAfterMs) + " ms, " +
           std::to_string(f.stateChangesWhileStalled) + " changes; packets " +
           std::to_string(f.wire.packets) + ": heard " + std::to_string(f.wire.heard) +
           ", dropped by a stop " + std::to_string(f.wire.droppedByStop) + ", gave way " +
           std::to_string(f.wire.gaveWay) + ", left " + std::to_string(f.wire.leftAtEnd) +
           ", lost " + std::to_string(f.wire.lost) + ", twice or out of order " +
           std::to_string(f.wire.bytesTwiceOrOutOfOrder) + " bytes";
}

class Stall : public ::testing::TestWithParam<StallCase> {};

TEST_P(Stall, HoldsNoCallPastItsBoundFlipsNotAndLosesNothingNoStopDropped) {
    const StallCase& c = GetParam();
    for (std::uint32_t seed : kSeeds) {
        SessionPlan plan;
        plan.kind = c.kind;
        plan.stallFrom = c.stallFrom;
        plan.stallUntil = c.stallUntil;
        plan.pace = c.pace;
        plan.sentences = c.sentences;
        plan.seed = seed;
        const SessionFigures f = RunReadingSession(plan);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + Figures(f));

        EXPECT_LE(f.open.worstRatio, 1.0) << "Open";
        EXPECT_LE(f.speak.worstRatio, 1.0) << "Speak";
        EXPECT_LE(f.poll.worstRatio, 1.0) << "PollIndex";
        EXPECT_LE(f.stop.worstRatio, 1.0) << "StopSpeech";
        EXPECT_LE(f.longestCallWhileNotAnsweringMs, kNotAnsweringBoundMs);

        EXPECT_LE(f.stateChangesWhileStalled, 1) << "the state flipped while the line stalled";
        if (c.entry == Entry::kNever) EXPECT_FALSE(f.entered);
        if (c.entry == Entry::kPromptly) {
            EXPECT_TRUE(f.entered);
            EXPECT_LE(f.enteredAfterMs, kFoundOutWithinMs);
        }

        EXPECT_EQ(f.wire.bytesTwiceOrOutOfOrder, 0);
        EXPECT_EQ(f.wire.lost, 0);
        EXPECT_EQ(f.wire.leftAtEnd, 0) << "speech still owed when the host closed";
        if (c.pace == HostPace::kWaitsForMarks) {
            EXPECT_EQ(f.wire.gaveWay, 0) << "a host that waits for marks never fills 8 KB";
        } else {
            EXPECT_GT(f.wire.gaveWay, 0) << "a host that floods a held line fills 8 KB";
        }
        EXPECT_EQ(f.wire.heard + f.wire.droppedByStop + f.wire.gaveWay, f.wire.packets);
        if (c.kind != StallKind::kNone) EXPECT_TRUE(f.heardAgain) << "speech never resumed";
        if (c.kind == StallKind::kGone) {
            EXPECT_GE(f.wire.settingsResent, 1);
            EXPECT_EQ(f.wire.settingsHeard, f.wire.settingsResent);
        } else {
            EXPECT_EQ(f.wire.settingsResent, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Stall,
    ::testing::Values(
        StallCase{"NeverFails", StallKind::kNone, 8, Entry::kNever},
        StallCase{"CtsHeldLow", StallKind::kCtsHeldLow, 8, Entry::kPromptly},
        StallCase{"ReaderStopped", StallKind::kReaderStopped, 8, Entry::kMaybe},
        StallCase{"OutputSuspended", StallKind::kOutputSuspended, 8, Entry::kPromptly},
        StallCase{"GoneAndBack", StallKind::kGone, 8, Entry::kPromptly},
        StallCase{"Flickers", StallKind::kFlickers, 8, Entry::kMaybe},
        StallCase{"KeptFull", StallKind::kKeptFull, 8, Entry::kPromptly},
        StallCase{"ShortWrites", StallKind::kShortWrites, 8, Entry::kMaybe},
        StallCase{"BusyCts", StallKind::kBusyCts, 8, Entry::kPromptly},
        StallCase{"CtsHeldLowFromOpen", StallKind::kCtsHeldLow, kBeforeOpen, Entry::kPromptly},
        StallCase{"OutputSuspendedFromOpen", StallKind::kOutputSuspended, kBeforeOpen,
                  Entry::kPromptly},
        StallCase{"KeptFullFromOpen", StallKind::kKeptFull, kBeforeOpen, Entry::kPromptly},
        StallCase{"FlickersFromOpen", StallKind::kFlickers, kBeforeOpen, Entry::kMaybe},
        StallCase{"BusyCtsFromOpen", StallKind::kBusyCts, kBeforeOpen, Entry::kPromptly},
        StallCase{"CtsHeldLowUnderAFlood", StallKind::kCtsHeldLow, 8, Entry::kPromptly,
                  HostPace::kFloods, 150, 140}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// On a line that never fails the device hears every packet, stops and all,
// and no call waits for anything but the reset's pause and the read time-out.
TEST(NoStall, TheDeviceHearsEveryPacket) {
    const SessionFigures f = RunReadingSession(SessionPlan{});
    SCOPED_TRACE(Figures(f));
    EXPECT_GT(f.wire.packets, 0);
    EXPECT_EQ(f.wire.heard, f.wire.packets);
    EXPECT_GT(f.stop.calls, 0) << "the user never interrupted";
    EXPECT_EQ(f.speak.longestMs, 0u);
    EXPECT_EQ(f.stop.longestMs, 0u);
}

}  // namespace
}  // namespace nivora::test

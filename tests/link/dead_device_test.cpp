// A synthesizer that is switched off, unplugged or stuck, over the fake
// port's simulated clock: how long the host's calls are held, beside what
// the retry rules alone would cost, and what reached the device once it
// answered again. The figures are simulated milliseconds, the same on any
// machine, so the goals can be checked here.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "tests/support/reading_session.h"

namespace nivora::test {
namespace {

// Goals for the host's sake.
constexpr std::uint64_t kOpenOnADeadLineMs = 800;  // the 100 ms settling pause included
constexpr std::uint64_t kLongestCallWhileNotAnsweringMs = 50;
constexpr std::uint64_t kLongestStopWhileNotAnsweringMs = 20;
// A device that dies is found out after one attempt's time-out (the
// session's longest packet is 44 bytes) and the retry bound; the rest of
// that call's packets are each one brief attempt.
constexpr std::uint64_t kRetryBoundMs = 300;
constexpr std::uint64_t kLongestAttemptMs = 44 * 100 + 1;

struct FaultCase {
    LineFault fault;
    bool entersNotAnswering;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << Describe(c.fault); }

std::string Figures(const char* what, const SessionFigures& driver, const SessionFigures& rules) {
    std::ostringstream text;
    text << what << ": Open " << driver.open.longestMs << " ms (rules alone "
         << rules.open.longestMs << "), longest Speak " << driver.speak.longestMs << " ("
         << rules.speak.longestMs << "), longest StopSpeech " << driver.stop.longestMs << " ("
         << rules.stop.longestMs << "), longest PollIndex " << driver.poll.longestMs << " ("
         << rules.poll.longestMs << "), session " << driver.sessionMs << " (" << rules.sessionMs
         << ")";
    return text.str();
}

class DeviceDiesMidSession : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DeviceDiesMidSession, HoldsNoCallLongAndIsHeardAgainFromTheNextPacket) {
    const FaultCase& c = GetParam();
    const SessionPlan plan{c.fault, 10, 60};
    const SessionFigures driver = MeasureReadingSession(plan);
    const SessionFigures rules = ModelRetryRulesAlone(plan);
    SCOPED_TRACE(Figures(Describe(c.fault), driver, rules));

    EXPECT_EQ(driver.enteredNotAnswering, c.entersNotAnswering);
    if (driver.enteredNotAnswering) {
        EXPECT_LE(driver.detectedAfterMs,
                  kLongestAttemptMs + kRetryBoundMs + kLongestCallWhileNotAnsweringMs);
        EXPECT_LE(driver.longestCallWhileNotAnsweringMs, kLongestCallWhileNotAnsweringMs);
        EXPECT_LE(driver.longestStopWhileNotAnsweringMs, kLongestStopWhileNotAnsweringMs);
    }
    EXPECT_TRUE(driver.heardFromTheFirstPacketAfterHealing);
    EXPECT_TRUE(driver.wireInOrder) << "a byte reached the device twice or out of order";
    EXPECT_LE(driver.sessionMs, rules.sessionMs);
    EXPECT_LE(driver.speak.longestMs, rules.speak.longestMs);
    EXPECT_LE(driver.stop.longestMs, rules.stop.longestMs);
}

INSTANTIATE_TEST_SUITE_P(Faults, DeviceDiesMidSession,
                         ::testing::Values(FaultCase{LineFault::kWritesFailAtOnce, true},
                                           FaultCase{LineFault::kCtsHeldLow, true},
                                           FaultCase{LineFault::kFarEndStopsReading, true},
                                           FaultCase{LineFault::kCtsLowForTwoSeconds, true},
                                           FaultCase{LineFault::kEvery50thWriteGoesThrough, true}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             switch (info.param.fault) {
                                 case LineFault::kWritesFailAtOnce: return "WritesFailAtOnce";
                                 case LineFault::kCtsHeldLow: return "CtsHeldLow";
                                 case LineFault::kFarEndStopsReading: return "FarEndStopsReading";
                                 case LineFault::kCtsLowForTwoSeconds: return "CtsLowForTwoSeconds";
                                 case LineFault::kEvery50thWriteGoesThrough:
                                     return "Every50thWrite";
                                 case LineFault::kNone: break;
                             }
                             return "None";
                         });

// A line that never fails costs what the retry rules alone make it cost.
TEST(ShortFaults, LoseNothingAndCostWhatTheRetryRulesCost) {
    for (LineFault fault : {LineFault::kNone}) {
        const SessionPlan plan{fault, 10, 60};
        const SessionFigures driver = MeasureReadingSession(plan);
        const SessionFigures rules = ModelRetryRulesAlone(plan);
        SCOPED_TRACE(Figures(Describe(fault), driver, rules));
        EXPECT_FALSE(driver.enteredNotAnswering);
        EXPECT_EQ(driver.packetsLost, 0);
        EXPECT_EQ(driver.sessionMs, rules.sessionMs);
        EXPECT_EQ(driver.speak.longestMs, rules.speak.longestMs);
    }
}

TEST(DeviceOffAtOpen, OpenReturnsWithinItsBoundAndLaterCallsStayShort) {
    for (LineFault fault :
         {LineFault::kWritesFailAtOnce, LineFault::kCtsHeldLow, LineFault::kFarEndStopsReading}) {
        const SessionPlan plan{fault, -1, 60};
        const SessionFigures driver = MeasureReadingSession(plan);
        const SessionFigures rules = ModelRetryRulesAlone(plan);
        SCOPED_TRACE(Figures(Describe(fault), driver, rules));
        EXPECT_LE(driver.open.longestMs, kOpenOnADeadLineMs);
        EXPECT_TRUE(driver.enteredNotAnswering);
        EXPECT_LE(driver.longestCallWhileNotAnsweringMs, kLongestCallWhileNotAnsweringMs);
        EXPECT_TRUE(driver.heardFromTheFirstPacketAfterHealing);
        EXPECT_TRUE(driver.wireInOrder);
    }
}

}  // namespace
}  // namespace nivora::test

// How long a dead or stuck synthesizer holds the host's calls, over the fake
// port's simulated clock, beside what the retry rules alone would cost: one
// JSON object a line per fault and call, in simulated milliseconds (the same
// on every machine).
#include <cstdio>

#include "tests/support/reading_session.h"

namespace {

using nivora::test::CallFigures;
using nivora::test::LineFault;
using nivora::test::SessionFigures;
using nivora::test::SessionPlan;

void PrintRow(const char* fault, const char* when, const char* call, std::uint64_t driverMs,
              std::uint64_t rulesMs) {
    std::printf(
        "{\"fault\":\"%s\",\"when\":\"%s\",\"call\":\"%s\",\"driver_ms\":%llu,"
        "\"rules_ms\":%llu}\n",
        fault, when, call, static_cast<unsigned long long>(driverMs),
        static_cast<unsigned long long>(rulesMs));
}

void PrintSession(LineFault fault, const SessionPlan& plan, const char* when) {
    const SessionFigures driver = nivora::test::MeasureReadingSession(plan);
    const SessionFigures rules = nivora::test::ModelRetryRulesAlone(plan);
    const char* name = nivora::test::Describe(fault);
    PrintRow(name, when, "Open", driver.open.longestMs, rules.open.longestMs);
    PrintRow(name, when, "longest Speak", driver.speak.longestMs, rules.speak.longestMs);
    PrintRow(name, when, "longest StopSpeech", driver.stop.longestMs, rules.stop.longestMs);
    PrintRow(name, when, "longest PollIndex", driver.poll.longestMs, rules.poll.longestMs);
    PrintRow(name, when, "100-sentence session", driver.sessionMs, rules.sessionMs);
    std::printf(
        "{\"fault\":\"%s\",\"when\":\"%s\",\"not_answering\":%s,\"detected_after_ms\":%llu,"
        "\"longest_call_after_ms\":%llu,\"longest_stop_after_ms\":%llu,\"packets_lost\":%d,"
        "\"cancels_lost\":%d,\"in_order\":%s,\"heard_after_healing\":%s}\n",
        name, when, driver.enteredNotAnswering ? "true" : "false",
        static_cast<unsigned long long>(driver.detectedAfterMs),
        static_cast<unsigned long long>(driver.longestCallWhileNotAnsweringMs),
        static_cast<unsigned long long>(driver.longestStopWhileNotAnsweringMs), driver.packetsLost,
        driver.cancelsLost, driver.wireInOrder ? "true" : "false",
        driver.heardFromTheFirstPacketAfterHealing ? "true" : "false");
}

}  // namespace

int main() {
    for (LineFault fault : {LineFault::kWritesFailAtOnce, LineFault::kCtsHeldLow,
                            LineFault::kFarEndStopsReading}) {
        PrintSession(fault, SessionPlan{fault, -1, 60}, "off at Open");
    }
    for (LineFault fault :
         {LineFault::kWritesFailAtOnce, LineFault::kCtsHeldLow, LineFault::kFarEndStopsReading,
          LineFault::kCtsLowForTwoSeconds, LineFault::kEvery50thWriteGoesThrough}) {
        PrintSession(fault, SessionPlan{fault, 10, 60}, "dies at sentence 10");
    }
    return 0;
}

// A screen reader's reading session over the fake port's simulated clock,
// for every way the line can stall (tests/support/reading_session.h): the
// worst call of each kind against the bound it must keep, as a ratio, when
// the device was taken for not answering, and what reached it. One JSON
// object a line, in simulated milliseconds (the same on every machine).
#include <cstdio>

#include "tests/support/reading_session.h"

namespace {

using nivora::test::CallFigures;
using nivora::test::SessionFigures;
using nivora::test::SessionPlan;
using nivora::test::StallKind;

void PrintCall(const char* kind, const char* when, const char* call, const CallFigures& figures) {
    std::printf(
        "{\"kind\":\"%s\",\"when\":\"%s\",\"call\":\"%s\",\"calls\":%d,\"worst_ms\":%llu,"
        "\"bound_ms\":%llu,\"ratio\":%.3f}\n",
        kind, when, call, figures.calls, static_cast<unsigned long long>(figures.worstMs),
        static_cast<unsigned long long>(figures.worstBoundMs), figures.worstRatio);
}

void PrintSession(const SessionPlan& plan, const char* when) {
    const SessionFigures f = nivora::test::RunReadingSession(plan);
    const char* kind = nivora::test::Describe(plan.kind);
    PrintCall(kind, when, "Open", f.open);
    PrintCall(kind, when, "Speak", f.speak);
    PrintCall(kind, when, "PollIndex", f.poll);
    PrintCall(kind, when, "StopSpeech", f.stop);
    std::printf(
        "{\"kind\":\"%s\",\"when\":\"%s\",\"entered\":%s,\"entered_after_ms\":%llu,"
        "\"changes_while_stalled\":%d,\"longest_while_not_answering_ms\":%llu,"
        "\"heard_again\":%s,\"heard_again_after_ms\":%llu,\"packets\":%d,\"heard\":%d,"
        "\"dropped_by_stop\":%d,\"gave_way\":%d,\"left_at_end\":%d,\"lost\":%d,"
        "\"twice_or_out_of_order\":%d,\"settings_resent\":%d,\"settings_heard\":%d}\n",
        kind, when, f.entered ? "true" : "false",
        static_cast<unsigned long long>(f.enteredAfterMs), f.stateChangesWhileStalled,
        static_cast<unsigned long long>(f.longestCallWhileNotAnsweringMs),
        f.heardAgain ? "true" : "false", static_cast<unsigned long long>(f.heardAgainAfterMs),
        f.wire.packets, f.wire.heard, f.wire.droppedByStop, f.wire.gaveWay, f.wire.leftAtEnd,
        f.wire.lost, f.wire.bytesTwiceOrOutOfOrder, f.wire.settingsResent, f.wire.settingsHeard);
}

SessionPlan Plan(StallKind kind, int stallFrom) {
    SessionPlan plan;
    plan.kind = kind;
    plan.stallFrom = stallFrom;
    return plan;
}

}  // namespace

int main() {
    PrintSession(SessionPlan{}, "never");
    for (StallKind kind : nivora::test::kStallKinds) {
        PrintSession(Plan(kind, 8), "mid-session");
    }
    // A device that is off when the host opens it; a port that is gone then
    // cannot be opened at all.
    for (StallKind kind : nivora::test::kStallKinds) {
        if (kind != StallKind::kGone) PrintSession(Plan(kind, nivora::test::kBeforeOpen), "from Open");
    }
    // A host that hands over 12 KB while CTS is held: the pending bytes fill.
    SessionPlan flood = Plan(StallKind::kCtsHeldLow, 8);
    flood.pace = nivora::test::HostPace::kFloods;
    flood.sentences = 150;
    flood.stallUntil = 140;
    PrintSession(flood, "mid-flood");
    return 0;
}

/*
 * Answers the serial-port seam from one shared LeanPort, whose script fields a harness sets and
 * whose counters and clock the calls move. Opens, reads, writes and the other port operations
 * count themselves first, then take their result from the script. A write is numbered, decided,
 * shown to the checker and only then applied to the device state, the clock and the byte count.
 * Waiting is simulated by adding to nowMs.
 */
#include "tests/fakes/lean_port.h"

namespace nivora::lean {

namespace {

// Never destroyed: the driver object closes its port during the exit
// sequence, after other static objects are gone. Made on first use, since
// the library's load step reads the clock before this file's statics are
// initialised.
LeanPort& ThePort() {
    static LeanPort* const thePort = new LeanPort;
    return *thePort;
}

}  // namespace

LeanPort& port = ThePort();

namespace {

// Attempts count from 1: with writesBeforeFault 3 and countdownAttempts 2, attempts 4 and 5 strike
// and 6 does not. Subtracting, rather than adding the two limits, keeps a countdownAttempts of
// kNoCountdown from overflowing.
bool CountdownStrikes(std::uint64_t attempt) {
    if (port.writesBeforeFault == kNoCountdown || attempt <= port.writesBeforeFault) return false;
    return attempt - port.writesBeforeFault <= port.countdownAttempts;
}

// The order is the precedence: a device that is gone overrides any script, a fault predicate
// replaces both countdown and CTS, and a striking countdown hides a low CTS.
WriteOutcome Decide(const WriteAttempt& attempt) {
    if (port.deviceGone) return WriteOutcome::kGone;
    if (port.writeFault != nullptr) return port.writeFault(attempt, port.writeFaultContext);
    if (CountdownStrikes(attempt.number)) return port.countdownOutcome;
    return port.ctsHigh ? WriteOutcome::kDelivers : WriteOutcome::kTimesOut;
}

}  // namespace

}  // namespace nivora::lean

// The seam, answered by the lean fake.
namespace nivora::platform {

using lean::port;

PortHandle OpenPort(const char* name, PortError* error) {
    ++port.counts.opens;
    *error = PortError{};
    if (port.openChecker != nullptr) port.openChecker(name, port.openCheckerContext);
    if (port.openFails || port.deviceGone || name == nullptr || name[0] == '\0') {
        *error = PortError{PortFault::kNoSuchPort, 2};
        return kInvalidPort;
    }
    ++port.openHandles;
    return lean::kLeanHandle;
}

LineSetUpReport SetUpSynthesizerLine(PortHandle, const ReadTimeouts& timeouts, const QueueSizes&) {
    ++port.counts.lineSetUps;
    port.timeouts = timeouts;
    LineSetUpReport report;
    report.stateRead = report.timeoutsSet = report.stateSet = report.queuesSet = true;
    return report;
}

bool WritePort(PortHandle, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t waitMs,
               std::uint32_t* written, PortError* error) {
    *written = 0;
    *error = PortError{};
    const lean::WriteAttempt attempt{++port.counts.writes, bytes, count};
    const lean::WriteOutcome outcome = lean::Decide(attempt);
    // The checker runs before the outcome takes effect: counts.writes already includes this
    // attempt, but deviceGone, nowMs and bytesDelivered are still as they were.
    if (port.writeChecker != nullptr) port.writeChecker(attempt, outcome, port.writeCheckerContext);
    if (outcome == lean::WriteOutcome::kGone) port.deviceGone = true;
    if (outcome == lean::WriteOutcome::kFails || outcome == lean::WriteOutcome::kGone) {
        const PortFault fault =
            outcome == lean::WriteOutcome::kGone ? PortFault::kGone : PortFault::kTransient;
        *error = PortError{fault, 5};
        return false;
    }
    // Only a delivered, timed-out or cut-short write gets here, and all three return true. Five
    // bytes cut short with a wait of 20 report 2 written and move the clock by 20.
    if (outcome != lean::WriteOutcome::kDelivers) port.nowMs += waitMs;
    *written = lean::Delivered(attempt, outcome);
    port.counts.bytesDelivered += *written;
    return true;
}

bool ReadPortByte(PortHandle, std::uint8_t* byte, std::uint32_t* received, PortError* error) {
    ++port.counts.reads;
    *received = 0;
    *error = PortError{};
    // A failing read leaves readPosition and the clock alone, so the scripted byte is still there
    // for a later read.
    if (port.readsFail || port.deviceGone) {
        *error = PortError{port.deviceGone ? PortFault::kGone : PortFault::kTransient, 5};
        return false;
    }
    // With readLength 0 this returns before readBytes, which may be null, is touched.
    if (port.readPosition >= port.readLength) {
        port.nowMs +=
            port.timeouts.readTotalTimeoutMultiplier + port.timeouts.readTotalTimeoutConstant;
        return true;
    }
    *byte = port.readBytes[port.readPosition++];
    *received = 1;
    return true;
}

bool ReadModemLines(PortHandle, ModemLines* lines) {
    ++port.counts.modemLineReads;
    if (!port.reportsModemLines) return false;
    lines->cts = lines->dsr = port.ctsHigh;
    return true;
}

bool ReadOutputQueue(PortHandle, std::uint32_t*) {
    ++port.counts.queueReads;
    return false;
}

void ClearPortErrors(PortHandle) { ++port.counts.errorClears; }

// Succeeds even while deviceGone is set, and leaves unread script bytes in place.
bool PurgePort(PortHandle, std::uint32_t, PortError*) {
    ++port.counts.purges;
    return true;
}

void ClosePort(PortHandle) {
    ++port.counts.closes;
    --port.openHandles;
}

// The lean fake has no words for its errors: a harness pays for no formatting.
void DescribeOsError(std::int32_t, char* text, std::size_t size) {
    if (size > 0) text[0] = '\0';
}

bool PortOwnerGroup(const char*, char*, std::size_t) { return false; }

void Pause(std::uint32_t milliseconds) {
    ++port.counts.pauses;
    port.nowMs += milliseconds;
}

// Through ThePort(): the load step asks before `port` is bound.
std::uint64_t MonotonicMs() { return lean::ThePort().nowMs; }

}  // namespace nivora::platform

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

bool CountdownStrikes(std::uint64_t attempt) {
    if (port.writesBeforeFault == kNoCountdown || attempt <= port.writesBeforeFault) return false;
    return attempt - port.writesBeforeFault <= port.countdownAttempts;
}

WriteOutcome Decide(const WriteAttempt& attempt) {
    if (port.writeFault != nullptr) return port.writeFault(attempt, port.writeFaultContext);
    if (CountdownStrikes(attempt.number)) return port.countdownOutcome;
    return port.ctsHigh ? WriteOutcome::kDelivers : WriteOutcome::kTimesOut;
}

// How long a write of `count` bytes may wait under the present time-outs.
// With none set a real write would wait for ever; here it gives up at once.
std::uint64_t WriteTimeoutMs(std::uint32_t count) {
    return std::uint64_t{port.timeouts.writeTotalTimeoutMultiplier} * count +
           port.timeouts.writeTotalTimeoutConstant;
}

}  // namespace

}  // namespace nivora::lean

// The seam, answered by the lean fake.
namespace nivora::platform {

using lean::port;

PortHandle OpenPort(const char* name) {
    ++port.counts.opens;
    if (port.openChecker != nullptr) port.openChecker(name, port.openCheckerContext);
    if (port.openFails || name == nullptr || name[0] == '\0') return kInvalidPort;
    ++port.openHandles;
    return lean::kLeanHandle;
}

LineSetUpReport SetUpSynthesizerLine(PortHandle, const PortTimeouts& timeouts, const QueueSizes&) {
    ++port.counts.lineSetUps;
    port.timeouts = timeouts;
    LineSetUpReport report;
    report.stateRead = report.timeoutsSet = report.stateSet = report.queuesSet = true;
    return report;
}

bool SetTimeouts(PortHandle, const PortTimeouts& timeouts) {
    ++port.counts.timeoutSets;
    port.timeouts = timeouts;
    return true;
}

bool WritePort(PortHandle, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t* written) {
    *written = 0;
    const lean::WriteAttempt attempt{++port.counts.writes, bytes, count};
    const lean::WriteOutcome outcome = lean::Decide(attempt);
    if (port.writeChecker != nullptr) port.writeChecker(attempt, outcome, port.writeCheckerContext);
    if (outcome == lean::WriteOutcome::kFails) return false;
    if (outcome != lean::WriteOutcome::kDelivers) port.nowMs += lean::WriteTimeoutMs(count);
    *written = lean::Delivered(attempt, outcome);
    port.counts.bytesDelivered += *written;
    return true;
}

bool ReadPortByte(PortHandle, std::uint8_t* byte, std::uint32_t* received) {
    ++port.counts.reads;
    *received = 0;
    if (port.readsFail) return false;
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

void ClearPortErrors(PortHandle) { ++port.counts.errorClears; }

void PurgePort(PortHandle, std::uint32_t) { ++port.counts.purges; }

void ClosePort(PortHandle) {
    ++port.counts.closes;
    --port.openHandles;
}

void Pause(std::uint32_t milliseconds) {
    ++port.counts.pauses;
    port.nowMs += milliseconds;
}

// Through ThePort(): the load step asks before `port` is bound.
std::uint64_t MonotonicMs() { return lean::ThePort().nowMs; }

}  // namespace nivora::platform

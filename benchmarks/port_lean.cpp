// The benchmarks' port: the lean fake, which keeps no records. The wire is
// kept only for the checks that ask for it, through the fake's checker.
#include "benchmarks/port_under_bench.h"
#include "tests/fakes/lean_port.h"

namespace nivora::bench {

using lean::port;
using lean::WriteOutcome;

namespace {

std::vector<std::uint8_t>& RecordedWire() {
    static std::vector<std::uint8_t> wire;
    return wire;
}

std::vector<std::uint8_t>& DeviceBytes() {
    static std::vector<std::uint8_t> bytes;
    return bytes;
}

// Runs as the port's write checker. Attempts with another outcome add nothing, so the wire holds
// delivered bytes alone.
void KeepDelivered(const lean::WriteAttempt& attempt, WriteOutcome outcome, void*) {
    if (outcome != WriteOutcome::kDelivers) return;
    RecordedWire().insert(RecordedWire().end(), attempt.bytes, attempt.bytes + attempt.count);
}

// The period comes through the context pointer, since a plain function cannot capture it. With 50,
// attempts 50 and 100 are delivered; 0 would divide by zero.
WriteOutcome EveryNthDelivers(const lean::WriteAttempt& attempt, void* period) {
    return attempt.number % *static_cast<std::uint64_t*>(period) == 0 ? WriteOutcome::kDelivers
                                                                      : WriteOutcome::kFails;
}

}  // namespace

const char* PortKind() { return "lean"; }

void FreshPort() {
    port.Reset();
    // Both buffers live outside the port's own state. Left uncleared, a second QueueReads of 5,
    // 17, 99 would offer six bytes.
    RecordedWire().clear();
    DeviceBytes().clear();
}

platform::PortHandle OpenHandle() { return lean::kLeanHandle; }

void ForgetWrites() { RecordedWire().clear(); }

void RecordWire() { port.writeChecker = KeepDelivered; }

std::vector<std::uint8_t> Wire() { return RecordedWire(); }

namespace {

void ScriptAttempts(std::uint64_t first, std::uint64_t count, WriteOutcome outcome) {
    // A countdown, where the scripted fake compares attempt numbers: first 3 lets 2 writes through
    // before the outcome applies. first must be at least 1, or the subtraction wraps.
    port.writesBeforeFault = first - 1;
    port.countdownAttempts = count;
    port.countdownOutcome = outcome;
}

}  // namespace

void FailWriteAttempts(std::uint64_t first, std::uint64_t count) {
    ScriptAttempts(first, count, WriteOutcome::kFails);
}

void TimeOutWriteAttempts(std::uint64_t first, std::uint64_t count) {
    ScriptAttempts(first, count, WriteOutcome::kTimesOut);
}

void DeliverOnlyEvery(std::uint64_t period) {
    // Static because the port is given its address for later writes; the parameter's address would
    // dangle once this returns.
    static std::uint64_t every;
    every = period;
    port.writeFault = EveryNthDelivers;
    port.writeFaultContext = &every;
}

void HoldCtsLow(bool reportsModemLines) {
    port.ctsHigh = false;
    port.reportsModemLines = reportsModemLines;
}

void GoneFromWriteAttempt(std::uint64_t first) {
    ScriptAttempts(first, 1, WriteOutcome::kGone);  // and the device stays away
}

void QueueReads(const std::vector<std::uint8_t>& bytes) {
    DeviceBytes().insert(DeviceBytes().end(), bytes.begin(), bytes.end());
    // Taken again after each insert, which may move the vector's storage and leave the earlier
    // pointer dangling.
    port.readBytes = DeviceBytes().data();
    port.readLength = static_cast<std::uint32_t>(DeviceBytes().size());
}

std::uint64_t WriteAttempts() { return port.counts.writes; }

std::uint64_t NowMs() { return port.nowMs; }

}  // namespace nivora::bench

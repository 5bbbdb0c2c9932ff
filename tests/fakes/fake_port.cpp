#include "tests/fakes/fake_port.h"

namespace nivora::fake {

namespace {

// Never destroyed: the driver object closes its port during the exit
// sequence, after other static objects are gone. Made on first use, since
// the library's load step reads the clock before this file's statics are
// initialised.
FakePort& ThePort() {
    static FakePort* const thePort = new FakePort;
    return *thePort;
}

}  // namespace

FakePort& port = ThePort();

namespace {

bool SameTimeouts(const platform::PortTimeouts& a, const platform::PortTimeouts& b) {
    return a.readIntervalTimeout == b.readIntervalTimeout &&
           a.readTotalTimeoutMultiplier == b.readTotalTimeoutMultiplier &&
           a.readTotalTimeoutConstant == b.readTotalTimeoutConstant &&
           a.writeTotalTimeoutMultiplier == b.writeTotalTimeoutMultiplier &&
           a.writeTotalTimeoutConstant == b.writeTotalTimeoutConstant;
}

}  // namespace

bool PortCall::operator==(const PortCall& other) const {
    return kind == other.kind && port == other.port && name == other.name && bytes == other.bytes &&
           value == other.value && SameTimeouts(timeouts, other.timeouts) &&
           queues.input == other.queues.input && queues.output == other.queues.output;
}

void FakePort::Reset() { *this = FakePort{}; }

std::vector<std::uint8_t> FakePort::Wire() const {
    std::vector<std::uint8_t> wire;
    for (const auto& chunk : written) wire.insert(wire.end(), chunk.begin(), chunk.end());
    return wire;
}

std::vector<PortCall> FakePort::CallsOf(CallKind kind) const {
    std::vector<PortCall> matching;
    for (const PortCall& call : calls) {
        if (call.kind == kind) matching.push_back(call);
    }
    return matching;
}

std::uint32_t FakePort::PausedMs() const {
    std::uint32_t total = 0;
    for (const PortCall& call : calls) {
        if (call.kind == CallKind::kPause) total += call.value;
    }
    return total;
}

std::uint64_t FakePort::WriteTimeoutMs(std::uint32_t count) const {
    if (timeouts.writeTotalTimeoutMultiplier == 0 && timeouts.writeTotalTimeoutConstant == 0) {
        return kNever;
    }
    return std::uint64_t{timeouts.writeTotalTimeoutMultiplier} * count +
           timeouts.writeTotalTimeoutConstant;
}

void FakePort::FailWriteAttempts(int first, int count) {
    writePolicy = [first, count](int attempt, const std::vector<std::uint8_t>&) {
        return attempt >= first && attempt < first + count ? WriteOutcome::Failure()
                                                           : WriteOutcome::Success();
    };
}

void FakePort::QueueRead(std::initializer_list<int> bytes) {
    readQueue.insert(readQueue.end(), bytes.begin(), bytes.end());
}

}  // namespace nivora::fake

// The seam, answered by the fake.
namespace nivora::platform {

using fake::CallKind;
using fake::port;

PortHandle OpenPort(const char* name) {
    fake::PortCall call = fake::PortCall::On(CallKind::kOpen, kInvalidPort);
    call.name = name;
    port.openedName = name;
    port.calls.push_back(call);
    if (port.openFails || name[0] == '\0') return kInvalidPort;
    ++port.openHandles;
    return fake::kFakeHandle;
}

LineSetUpReport SetUpSynthesizerLine(PortHandle handle, const PortTimeouts& timeouts,
                                     const QueueSizes& queues) {
    fake::PortCall call = fake::PortCall::On(CallKind::kSetUpLine, handle);
    port.timeouts = timeouts;
    call.timeouts = timeouts;
    call.queues = queues;
    port.calls.push_back(call);
    LineSetUpReport report;
    report.found = port.reportedLine;
    report.stateRead = report.timeoutsSet = report.stateSet = report.queuesSet = true;
    return report;
}

bool SetTimeouts(PortHandle handle, const PortTimeouts& timeouts) {
    fake::PortCall call = fake::PortCall::On(CallKind::kSetTimeouts, handle);
    port.timeouts = timeouts;
    call.timeouts = timeouts;
    port.calls.push_back(call);
    return true;
}

namespace {

// A write with CTS held low waits for it to rise, up to the write time-out.
fake::WriteOutcome WaitForCts(std::uint32_t count) {
    const std::uint64_t giveUpAt = port.WriteTimeoutMs(count) == fake::kNever
                                       ? fake::kNever
                                       : port.nowMs + port.WriteTimeoutMs(count);
    if (giveUpAt <= port.ctsLowUntilMs) {
        port.nowMs = giveUpAt;
        return fake::WriteOutcome::Short(0);
    }
    port.nowMs = port.ctsLowUntilMs;
    return fake::WriteOutcome::Success();
}

}  // namespace

bool WritePort(PortHandle handle, const std::uint8_t* bytes, std::uint32_t count,
               std::uint32_t* written) {
    *written = 0;
    fake::PortCall call = fake::PortCall::On(CallKind::kWrite, handle);
    call.bytes.assign(bytes, bytes + count);
    port.calls.push_back(call);
    const int attempt = ++port.writeAttempts;
    fake::WriteOutcome outcome = fake::WriteOutcome::Success();
    if (port.writePolicy) {
        outcome = port.writePolicy(attempt, call.bytes);
    } else if (port.nowMs < port.ctsLowUntilMs) {
        outcome = WaitForCts(count);
    }
    if (outcome.timesOut && port.WriteTimeoutMs(count) != fake::kNever) {
        port.nowMs += port.WriteTimeoutMs(count);
    }
    if (!outcome.callSucceeds) return false;
    const std::uint32_t accepted = outcome.accepted < 0 || outcome.accepted > count
                                       ? count
                                       : static_cast<std::uint32_t>(outcome.accepted);
    port.written.emplace_back(bytes, bytes + accepted);
    *written = accepted;
    return true;
}

bool ReadPortByte(PortHandle handle, std::uint8_t* byte, std::uint32_t* received) {
    *received = 0;
    port.calls.push_back(fake::PortCall::On(CallKind::kRead, handle));
    if (port.readQueue.empty()) {
        port.nowMs +=
            port.timeouts.readTotalTimeoutMultiplier + port.timeouts.readTotalTimeoutConstant;
        return true;
    }
    const int next = port.readQueue.front();
    port.readQueue.erase(port.readQueue.begin());
    if (next == fake::kFailedRead) return false;
    *byte = static_cast<std::uint8_t>(next);
    *received = 1;
    return true;
}

bool ReadModemLines(PortHandle handle, ModemLines* lines) {
    port.calls.push_back(fake::PortCall::On(CallKind::kReadModemLines, handle));
    if (!port.reportsModemLines) return false;
    lines->cts = port.nowMs >= port.ctsLowUntilMs;
    lines->dsr = lines->cts;
    return true;
}

void ClearPortErrors(PortHandle handle) {
    port.calls.push_back(fake::PortCall::On(CallKind::kClearErrors, handle));
}

void PurgePort(PortHandle handle, std::uint32_t flags) {
    fake::PortCall call = fake::PortCall::On(CallKind::kPurge, handle);
    call.value = flags;
    port.calls.push_back(call);
}

void ClosePort(PortHandle handle) {
    port.calls.push_back(fake::PortCall::On(CallKind::kClose, handle));
    --port.openHandles;
}

void Pause(std::uint32_t milliseconds) {
    fake::PortCall call = fake::PortCall::On(CallKind::kPause, kInvalidPort);
    call.value = milliseconds;
    port.calls.push_back(call);
    port.nowMs += milliseconds;
}

// Through ThePort(): the load step asks before `port` is bound.
std::uint64_t MonotonicMs() { return fake::ThePort().nowMs; }

}  // namespace nivora::platform

#include "tests/fakes/fake_port.h"

#include <cstdio>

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

bool SameTimeouts(const platform::ReadTimeouts& a, const platform::ReadTimeouts& b) {
    return a.readIntervalTimeout == b.readIntervalTimeout &&
           a.readTotalTimeoutMultiplier == b.readTotalTimeoutMultiplier &&
           a.readTotalTimeoutConstant == b.readTotalTimeoutConstant;
}

}  // namespace

bool PortCall::operator==(const PortCall& other) const {
    return kind == other.kind && port == other.port && name == other.name && bytes == other.bytes &&
           value == other.value && SameTimeouts(timeouts, other.timeouts) &&
           queues.input == other.queues.input && queues.output == other.queues.output;
}

void FakePort::Reset() { *this = FakePort{}; }

void FakePort::StopReading(std::uint32_t capacity) {
    bufferCapacity = capacity;
    bufferRoom = capacity;
}

void FakePort::ReadAgain() { bufferRoom = kUnbounded; }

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

namespace {

// How the far end takes a write of `count` bytes that may wait `waitMs`:
// CTS must be up (a write waits for it), then the port's buffer must have
// room (a far end that stopped reading gives none back).
fake::WriteOutcome FarEndTakes(std::uint32_t count, std::uint32_t waitMs) {
    const std::uint64_t giveUpAt = port.nowMs + waitMs;
    if (port.nowMs < port.ctsLowUntilMs) {
        if (giveUpAt <= port.ctsLowUntilMs) {
            port.nowMs = giveUpAt;
            return fake::WriteOutcome::Short(0);
        }
        port.nowMs = port.ctsLowUntilMs;
    }
    if (port.bufferRoom >= count) {
        if (port.bufferRoom != fake::kUnbounded) port.bufferRoom -= count;
        return fake::WriteOutcome::Success();
    }
    const std::uint32_t taken = port.bufferRoom;
    port.bufferRoom = 0;
    port.nowMs = giveUpAt;
    return fake::WriteOutcome::Short(taken);
}

}  // namespace

PortHandle OpenPort(const char* name, PortError* error) {
    *error = PortError{};
    fake::PortCall call = fake::PortCall::On(CallKind::kOpen, kInvalidPort);
    call.name = name;
    port.openedName = name;
    port.calls.push_back(call);
    if (port.openFails) {
        *error = port.openFailure;
        return kInvalidPort;
    }
    if (port.gone || name[0] == '\0') {
        *error = PortError{PortFault::kNoSuchPort, 2};
        return kInvalidPort;
    }
    ++port.openHandles;
    return fake::kFakeHandle;
}

LineSetUpReport SetUpSynthesizerLine(PortHandle handle, const ReadTimeouts& timeouts,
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

bool WritePort(PortHandle handle, const std::uint8_t* bytes, std::uint32_t count,
               std::uint32_t waitMs, std::uint32_t* written, PortError* error) {
    *written = 0;
    *error = PortError{};
    fake::PortCall call = fake::PortCall::On(CallKind::kWrite, handle);
    call.bytes.assign(bytes, bytes + count);
    call.value = waitMs;
    port.calls.push_back(call);
    const int attempt = ++port.writeAttempts;
    port.attemptWaitMs = waitMs;
    fake::WriteOutcome outcome = fake::WriteOutcome::Success();
    if (port.gone) {
        outcome = fake::WriteOutcome::Gone();
    } else if (port.writePolicy) {
        outcome = port.writePolicy(attempt, call.bytes);
        if (outcome.timesOut) port.nowMs += waitMs;
    } else {
        outcome = FarEndTakes(count, waitMs);
    }
    if (!outcome.callSucceeds) {
        *error = PortError{outcome.fault, fake::kFakeOsError};
        return false;
    }
    const std::uint32_t accepted = outcome.accepted < 0 || outcome.accepted > count
                                       ? count
                                       : static_cast<std::uint32_t>(outcome.accepted);
    port.written.emplace_back(bytes, bytes + accepted);
    *written = accepted;
    return true;
}

bool ReadPortByte(PortHandle handle, std::uint8_t* byte, std::uint32_t* received, PortError* error) {
    *received = 0;
    *error = PortError{};
    port.calls.push_back(fake::PortCall::On(CallKind::kRead, handle));
    if (port.gone) {
        *error = PortError{PortFault::kGone, fake::kFakeOsError};
        return false;
    }
    if (port.readQueue.empty()) {
        port.nowMs +=
            port.timeouts.readTotalTimeoutMultiplier + port.timeouts.readTotalTimeoutConstant;
        return true;
    }
    const int next = port.readQueue.front();
    port.readQueue.erase(port.readQueue.begin());
    if (next == fake::kFailedRead) {
        *error = PortError{PortFault::kTransient, fake::kFakeOsError};
        return false;
    }
    *byte = static_cast<std::uint8_t>(next);
    *received = 1;
    return true;
}

bool ReadModemLines(PortHandle handle, ModemLines* lines) {
    port.calls.push_back(fake::PortCall::On(CallKind::kReadModemLines, handle));
    if (!port.reportsModemLines) return false;
    lines->cts = port.nowMs >= port.ctsLowUntilMs;
    lines->dsr = !port.gone;
    return true;
}

bool ReadOutputQueue(PortHandle handle, std::uint32_t* queued) {
    port.calls.push_back(fake::PortCall::On(CallKind::kReadOutputQueue, handle));
    if (!port.reportsOutputQueue) return false;
    *queued = port.bufferRoom == fake::kUnbounded ? 0 : port.bufferCapacity - port.bufferRoom;
    return true;
}

void ClearPortErrors(PortHandle handle) {
    port.calls.push_back(fake::PortCall::On(CallKind::kClearErrors, handle));
}

// Output purged: a far end that stopped reading has its room back. Input
// purged: what the device sent and was not read is gone.
void PurgePort(PortHandle handle, std::uint32_t flags) {
    fake::PortCall call = fake::PortCall::On(CallKind::kPurge, handle);
    call.value = flags;
    port.calls.push_back(call);
    if ((flags & (kPurgeTxAbort | kPurgeTxClear)) != 0 && port.bufferRoom != fake::kUnbounded) {
        port.bufferRoom = port.bufferCapacity;
    }
    if ((flags & (kPurgeRxAbort | kPurgeRxClear)) != 0) port.readQueue.clear();
}

void ClosePort(PortHandle handle) {
    port.calls.push_back(fake::PortCall::On(CallKind::kClose, handle));
    --port.openHandles;
}

void DescribeOsError(std::int32_t osCode, char* text, std::size_t size) {
    std::snprintf(text, size, "fake system error %ld", static_cast<long>(osCode));
}

bool PortOwnerGroup(const char*, char* group, std::size_t size) {
    if (port.ownerGroup.empty()) return false;
    std::snprintf(group, size, "%s", port.ownerGroup.c_str());
    return true;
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

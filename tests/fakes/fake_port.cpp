#include "tests/fakes/fake_port.h"

#include <algorithm>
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

void FakePort::ReadAgain() {
    received.insert(received.end(), buffered.begin(), buffered.end());
    buffered.clear();
    bufferRoom = kUnbounded;
}

namespace {

// 9600 baud with 10 bits a byte: 96 hundredths of a byte a millisecond.
constexpr std::uint32_t kLinePaceHundredthsPerMs = 96;

}  // namespace

void FakePort::Elapse(std::uint64_t ms) {
    if (!readsDuring || bufferRoom == kUnbounded) {
        nowMs += ms;
        return;
    }
    for (std::uint64_t end = nowMs + ms; nowMs < end; ++nowMs) {
        if (buffered.empty()) {
            readCredit = 0;  // a reader with nothing to read saves no pace for later
            continue;
        }
        if (!readsDuring(nowMs)) continue;
        readCredit += kLinePaceHundredthsPerMs;
        const std::size_t read = std::min<std::size_t>(readCredit / 100, buffered.size());
        readCredit %= 100;
        received.insert(received.end(), buffered.begin(), buffered.begin() + read);
        buffered.erase(buffered.begin(), buffered.begin() + read);
        bufferRoom += static_cast<std::uint32_t>(read);
    }
}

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

// Hands `count` bytes to the far end: read at once while it reads, held
// in the port's buffer while it does not.
void HandOver(const std::uint8_t* bytes, std::uint32_t count) {
    if (port.bufferRoom == fake::kUnbounded) {
        port.received.insert(port.received.end(), bytes, bytes + count);
        return;
    }
    port.buffered.insert(port.buffered.end(), bytes, bytes + count);
    port.bufferRoom -= count;
}

// How many of `count` bytes the far end takes within `waitMs`: CTS must be
// up (a write waits for it), output must not be suspended, and the port's
// buffer must have room, which a far end that reads now and then makes
// while the write waits. A port that takes only part of each write says so
// at once.
std::uint32_t FarEndTakes(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t waitMs) {
    const std::uint64_t giveUpAt = port.nowMs + waitMs;
    if (port.nowMs < port.ctsLowUntilMs) {
        if (giveUpAt <= port.ctsLowUntilMs) {
            port.Elapse(waitMs);
            return 0;
        }
        port.Elapse(port.ctsLowUntilMs - port.nowMs);
    }
    const std::uint32_t wanted =
        port.takesOfEachWrite ? std::min(count, port.takesOfEachWrite(count)) : count;
    std::uint32_t taken = 0;
    for (;;) {
        if (!port.outputSuspended) {
            const std::uint32_t fits = std::min(wanted - taken, port.bufferRoom);
            HandOver(bytes + taken, fits);
            taken += fits;
        }
        if (taken == wanted || port.nowMs >= giveUpAt) return taken;
        if (!port.readsDuring || port.outputSuspended) {
            port.Elapse(giveUpAt - port.nowMs);  // nothing makes room meanwhile
            return taken;
        }
        port.Elapse(1);
    }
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
    std::uint32_t accepted = 0;
    if (port.gone) {
        *error = PortError{PortFault::kGone, fake::kFakeOsError};
        return false;
    }
    if (port.writePolicy) {
        const fake::WriteOutcome outcome = port.writePolicy(attempt, call.bytes);
        if (outcome.timesOut) port.Elapse(waitMs);
        if (!outcome.callSucceeds) {
            *error = PortError{outcome.fault, fake::kFakeOsError};
            return false;
        }
        accepted = outcome.accepted < 0 || outcome.accepted > count
                       ? count
                       : static_cast<std::uint32_t>(outcome.accepted);
        port.received.insert(port.received.end(), bytes, bytes + accepted);
    } else {
        accepted = FarEndTakes(bytes, count, waitMs);
    }
    port.written.emplace_back(bytes, bytes + accepted);
    *written = accepted;
    return true;
}

bool ReadPortByte(PortHandle handle, std::uint8_t* byte, std::uint32_t* received,
                  PortError* error) {
    *received = 0;
    *error = PortError{};
    port.calls.push_back(fake::PortCall::On(CallKind::kRead, handle));
    if (port.gone) {
        *error = PortError{PortFault::kGone, fake::kFakeOsError};
        return false;
    }
    if (port.readQueue.empty()) {
        port.Elapse(port.timeouts.readTotalTimeoutMultiplier +
                    port.timeouts.readTotalTimeoutConstant);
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

// Output purged: what the port held for a far end that stopped reading is
// thrown away but for what already went past it, and that room is back
// (output the far end suspended stays suspended). Input purged: what the
// device sent and was not read is gone.
bool PurgePort(PortHandle handle, std::uint32_t flags, PortError* error) {
    fake::PortCall call = fake::PortCall::On(CallKind::kPurge, handle);
    call.value = flags;
    port.calls.push_back(call);
    if (port.gone) {
        *error = PortError{PortFault::kGone, fake::kFakeOsError};
        return false;
    }
    if ((flags & (kPurgeTxAbort | kPurgeTxClear)) != 0 && port.bufferRoom != fake::kUnbounded) {
        const std::size_t past = std::min<std::size_t>(port.farEndHolds, port.buffered.size());
        port.purgedBytes += port.buffered.size() - past;
        port.buffered.resize(past);
        port.bufferRoom = port.bufferCapacity - static_cast<std::uint32_t>(past);
    }
    if ((flags & (kPurgeRxAbort | kPurgeRxClear)) != 0) port.readQueue.clear();
    return true;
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
    port.Elapse(milliseconds);
}

// Through ThePort(): the load step asks before `port` is bound.
std::uint64_t MonotonicMs() { return fake::ThePort().nowMs; }

}  // namespace nivora::platform

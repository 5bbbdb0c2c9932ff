// A scripted serial port for tests, linked in place of the real backend. It
// records every call of the port seam in order, serves queued input bytes,
// and fails or short-writes the write attempts a test chooses, in the manner
// of a countdown fault injector. Never linked into the shipped library.
// tests/support/port_calls.h describes its records for failure messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial_port.h"

namespace nivora::fake {

enum class CallKind {
    kOpen,
    kSetUpLine,
    kSetTimeouts,
    kWrite,
    kRead,
    kReadModemLines,
    kClearErrors,
    kPurge,
    kClose,
    kPause,
};

// The handle the fake hands out for an open port.
constexpr platform::PortHandle kFakeHandle = 0x5E7;

// One call of the seam, with what it was given.
struct PortCall {
    // A call of `kind` on `port`, given nothing else yet.
    static PortCall On(CallKind kind, platform::PortHandle port = kFakeHandle) {
        PortCall call;
        call.kind = kind;
        call.port = port;
        return call;
    }

    CallKind kind;
    platform::PortHandle port = platform::kInvalidPort;
    std::string name;                   // kOpen
    std::vector<std::uint8_t> bytes;    // kWrite: what was asked to be written
    std::uint32_t value = 0;            // kPurge flags, kPause ms
    platform::PortTimeouts timeouts{};  // kSetUpLine, kSetTimeouts
    platform::QueueSizes queues{};      // kSetUpLine

    bool operator==(const PortCall& other) const;
};

// What a write attempt does: succeed with all bytes, fail at once, take
// `accepted` bytes, or wait out its whole time-out and take nothing.
struct WriteOutcome {
    bool callSucceeds = true;
    std::int64_t accepted = -1;  // -1: every byte
    bool timesOut = false;       // the simulated clock moves by the write time-out

    static WriteOutcome Success() { return {}; }
    static WriteOutcome Failure() { return {false, 0}; }
    static WriteOutcome Short(std::uint32_t bytes) { return {true, bytes}; }
    static WriteOutcome TimesOut() { return {true, 0, true}; }
};

constexpr std::uint64_t kNever = ~std::uint64_t{0};

// A read that fails (the call reports an error) rather than finding nothing.
constexpr int kFailedRead = -2;

struct FakePort {
    // Script.
    bool openFails = false;
    std::string openedName;                    // last name given to OpenPort
    platform::LineDescription reportedLine{};  // what the line set-up finds
    // Decides each write attempt; attempts count from 1 over the whole test.
    std::function<WriteOutcome(int attempt, const std::vector<std::uint8_t>& bytes)> writePolicy;
    // Bytes (0..255) served one per read, or kFailedRead; empty: nothing arrives.
    std::vector<int> readQueue;

    // Simulated time: the clock starts at 0 and moves only while the driver
    // waits: a pause, a read that finds nothing (its read time-out), a write
    // that waits for CTS or runs out of time. Nothing sleeps.
    std::uint64_t nowMs = 0;
    // CTS is held low until this time (0: high from the start; kNever: it
    // never rises). Without a writePolicy, a write while CTS is low waits
    // for it up to its time-out, and takes nothing when it stays low.
    std::uint64_t ctsLowUntilMs = 0;
    // Whether the port reports its modem lines, as a real serial port does
    // and a pseudo-terminal does not.
    bool reportsModemLines = false;
    platform::PortTimeouts timeouts{};  // as last set

    // Record.
    std::vector<PortCall> calls;
    std::vector<std::vector<std::uint8_t>> written;  // the bytes each write delivered, in order
    int writeAttempts = 0;
    int openHandles = 0;  // opened and not yet closed

    // Back to a fresh port with no script and no record.
    void Reset();

    // Every byte that reached the far end, in order.
    std::vector<std::uint8_t> Wire() const;
    // The calls of one kind, in order.
    std::vector<PortCall> CallsOf(CallKind kind) const;
    // Total milliseconds the driver paused.
    std::uint32_t PausedMs() const;
    // How long a write of `count` bytes may wait under the present
    // time-outs; kNever when they set none.
    std::uint64_t WriteTimeoutMs(std::uint32_t count) const;
    // Makes write attempts first..first+count-1 fail.
    void FailWriteAttempts(int first, int count);
    void QueueRead(std::initializer_list<int> bytes);
};

extern FakePort& port;

}  // namespace nivora::fake

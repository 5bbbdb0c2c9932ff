// A scripted serial port for tests, linked in place of the real backend. It
// records every call of the port seam in order, serves queued input bytes,
// and fails or short-writes the write attempts a test chooses, in the manner
// of a countdown fault injector. Never linked into the shipped library.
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
    kClearErrors,
    kPurge,
    kClose,
    kPause,
};

// One call of the seam, with what it was given.
struct PortCall {
    CallKind kind;
    platform::PortHandle port = platform::kInvalidPort;
    std::string name;                   // kOpen
    std::vector<std::uint8_t> bytes;    // kWrite: what was asked to be written
    std::uint32_t value = 0;            // kPurge flags, kPause ms
    platform::PortTimeouts timeouts{};  // kSetUpLine, kSetTimeouts
    platform::QueueSizes queues{};      // kSetUpLine

    bool operator==(const PortCall& other) const;
};

// What a write attempt does: succeed with all bytes, fail, or take `accepted`.
struct WriteOutcome {
    bool callSucceeds = true;
    std::int64_t accepted = -1;  // -1: every byte

    static WriteOutcome Success() { return {}; }
    static WriteOutcome Failure() { return {false, 0}; }
    static WriteOutcome Short(std::uint32_t bytes) { return {true, bytes}; }
};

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
    // Makes write attempts first..first+count-1 fail.
    void FailWriteAttempts(int first, int count);
    void QueueRead(std::initializer_list<int> bytes);
};

extern FakePort& port;

// The handle the fake hands out for an open port.
constexpr platform::PortHandle kFakeHandle = 0x5E7;

std::string DescribeCall(const PortCall& call);

}  // namespace nivora::fake

// A scripted serial port for tests, linked in place of the real backend. It
// records every call of the port seam in order, serves queued input bytes,
// and models the far end as real ports have it: CTS held low, a far end
// that stops reading behind a port that buffers (the buffer fills; only a
// purge of output empties it) or reads only now and then, output suspended,
// a port that takes part of each write, a device that goes away and comes
// back. Where the POSIX backend on a pty can show the same, the two agree
// (tests/pty/port_doubles_test.cpp). A test may also decide each write
// attempt itself, in the manner of a countdown fault injector. Never linked
// into the shipped library.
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
    kWrite,
    kRead,
    kReadModemLines,
    kReadOutputQueue,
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
    std::string name;                  // kOpen
    std::vector<std::uint8_t> bytes;   // kWrite: what was asked to be written
    std::uint32_t value = 0;           // kWrite wait, kPurge flags, kPause ms
    platform::ReadTimeouts timeouts{};  // kSetUpLine
    platform::QueueSizes queues{};     // kSetUpLine

    bool operator==(const PortCall& other) const;
};

// What a write attempt does: succeed with all bytes, fail at once (the port
// still there, or gone), take `accepted` bytes, or wait out its whole wait
// and take nothing.
struct WriteOutcome {
    bool callSucceeds = true;
    std::int64_t accepted = -1;  // -1: every byte
    bool timesOut = false;       // the simulated clock moves by the attempt's wait
    platform::PortFault fault = platform::PortFault::kTransient;  // of a call that fails

    static WriteOutcome Success() { return {}; }
    static WriteOutcome Failure() { return {false, 0}; }
    static WriteOutcome Gone() { return {false, 0, false, platform::PortFault::kGone}; }
    static WriteOutcome Short(std::uint32_t bytes) { return {true, bytes}; }
    static WriteOutcome TimesOut() { return {true, 0, true}; }
};

constexpr std::uint64_t kNever = ~std::uint64_t{0};
constexpr std::uint32_t kUnbounded = ~std::uint32_t{0};

// A read that fails (the call reports an error) rather than finding nothing.
constexpr int kFailedRead = -2;

// The system error the fake reports with a failure of its own making.
constexpr std::int32_t kFakeOsError = 5;

struct FakePort {
    // ---- Script
    bool openFails = false;
    platform::PortError openFailure = {platform::PortFault::kNoSuchPort, 2};  // while openFails
    std::string ownerGroup;                    // PortOwnerGroup's answer; empty: none
    std::string openedName;                    // last name given to OpenPort
    platform::LineDescription reportedLine{};  // what the line set-up finds
    // When set, decides each write attempt instead of the far end below;
    // attempts count from 1 over the whole test.
    std::function<WriteOutcome(int attempt, const std::vector<std::uint8_t>& bytes)> writePolicy;
    // Bytes (0..255) served one per read, or kFailedRead; empty: nothing arrives.
    std::vector<int> readQueue;

    // ---- The far end
    // Simulated time: the clock starts at 0 and moves only while the driver
    // waits (a pause, a read that finds nothing, a write that waits for the
    // line) or the test lets time pass (Elapse). Nothing sleeps.
    std::uint64_t nowMs = 0;
    // CTS is held low until this time (0: high from the start; kNever: it
    // never rises). A write waits for it up to its wait, and takes nothing
    // when it stays low.
    std::uint64_t ctsLowUntilMs = 0;
    // Whether the port reports its modem lines, as a real serial port does
    // and a pseudo-terminal does not.
    bool reportsModemLines = false;
    // A far end that stopped reading behind a port that buffers: the port
    // takes bytes while it has room, and only a purge of its output gives
    // the room back (a pty holds some 20 KB, a USB adapter a few). A write
    // that finds too little room takes what fits and waits out its wait.
    // kUnbounded: the far end reads everything at once. Capacity 0 is a line
    // kept full from the far end: not even a purge leaves room.
    std::uint32_t bufferRoom = kUnbounded;
    std::uint32_t bufferCapacity = 0;
    // Of the bytes held, the oldest this many have gone past the port into
    // the far end's own buffer, where a purge of output cannot reach them:
    // a far end that reads again hears them first (a pty's master keeps
    // 4095, an adapter's FIFO a few).
    std::uint32_t farEndHolds = 0;
    // While the far end has stopped reading: whether it reads during the
    // millisecond that starts at `ms`, at the line's pace (9600 baud, 0.96
    // bytes a millisecond), out of the buffer. Null: it never reads.
    std::function<bool(std::uint64_t ms)> readsDuring;
    // Output suspended by the far end (an XOFF held with software flow on, a
    // tcflow): the port takes nothing, whatever room it has, and a purge
    // does not resume it.
    bool outputSuspended = false;
    // A port that takes only part of each write and says so at once (a
    // small FIFO, a driver that queued what fit): how many of `count` bytes
    // a write takes. Null: all it has room for.
    std::function<std::uint32_t(std::uint32_t count)> takesOfEachWrite;
    // Whether the port counts its queued output, as a real port does and a
    // pseudo-terminal does not; the buffered bytes are the queue.
    bool reportsOutputQueue = false;
    // The device went away: writes and reads fail as gone, and an opening
    // finds no such port, until it is cleared.
    bool gone = false;
    platform::ReadTimeouts timeouts{};  // as last set

    // ---- Record
    std::vector<PortCall> calls;
    std::vector<std::vector<std::uint8_t>> written;  // the bytes each write delivered, in order
    // Of those, what the far end read, and what the port holds for it while
    // it does not read; a purge of output throws the held bytes away.
    std::vector<std::uint8_t> received;
    std::vector<std::uint8_t> buffered;
    std::uint64_t purgedBytes = 0;  // held bytes a purge threw away (the newest ones)
    int writeAttempts = 0;
    std::uint32_t attemptWaitMs = 0;  // the wait the write being decided was given
    int openHandles = 0;  // opened and not yet closed
    std::uint32_t readCredit = 0;  // hundredths of a byte a far end reading now and then may read

    // Back to a fresh port with no script and no record.
    void Reset();

    // The far end stops reading; the port has `capacity` bytes of room.
    void StopReading(std::uint32_t capacity);
    // The far end reads again, and takes what was buffered.
    void ReadAgain();
    // Lets `ms` of the far end's time pass, as the host's own work between
    // two calls does: a far end that reads now and then reads meanwhile.
    void Elapse(std::uint64_t ms);

    // Every byte the port took, in order.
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

}  // namespace nivora::fake

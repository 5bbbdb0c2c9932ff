// A lean fake of the serial-port seam, for benchmarks and fuzz targets that
// run the driver millions of times: it keeps no record of what was called.
// It counts the calls, hands the bytes of each write attempt to a checker
// as the attempt happens, and fails write attempts by a simple script. Its
// clock is simulated as the scripted fake's (tests/fakes/fake_port.h): it
// starts at 0 and moves only while the driver waits, so nothing sleeps.
//
// Linked in place of a real backend (the library nivora_on_lean_port); it
// allocates nothing once set up, so a harness pays only for its own checks.
#pragma once

#include <cstdint>

#include "platform/serial_port.h"

namespace nivora::lean {

// The handle the lean fake hands out for an open port.
constexpr platform::PortHandle kLeanHandle = 0x1EA;

// "Never" for a countdown: no write attempt is ever failed by it.
constexpr std::uint64_t kNoCountdown = ~std::uint64_t{0};

// What a write attempt does.
enum class WriteOutcome : std::uint8_t {
    kDelivers,  // takes every byte
    kFails,     // the call fails at once and takes nothing
    kTimesOut,  // waits out its whole write time-out and takes nothing
    kCutShort,  // waits out its whole write time-out and takes the first half
    kGone,      // the call fails: the device went away, and stays away (deviceGone)
};

// One write attempt, as the checker and the fault predicate see it.
struct WriteAttempt {
    std::uint64_t number;  // counts from 1 since the last Reset
    const std::uint8_t* bytes;
    std::uint32_t count;
};

// How many of the attempt's bytes reached the far end.
inline std::uint32_t Delivered(const WriteAttempt& attempt, WriteOutcome outcome) {
    switch (outcome) {
        case WriteOutcome::kDelivers: return attempt.count;
        case WriteOutcome::kCutShort: return attempt.count / 2;
        case WriteOutcome::kFails:
        case WriteOutcome::kTimesOut:
        case WriteOutcome::kGone: break;
    }
    return 0;
}

// Sees every write attempt with what became of it; `context` is the one
// given with it.
using WriteChecker = void (*)(const WriteAttempt& attempt, WriteOutcome outcome, void* context);
// Decides a write attempt.
using WriteFault = WriteOutcome (*)(const WriteAttempt& attempt, void* context);
// Sees the name of every opening, as the driver hands it over (null too).
using OpenChecker = void (*)(const char* name, void* context);

struct CallCounts {
    std::uint64_t opens = 0;
    std::uint64_t lineSetUps = 0;
    std::uint64_t writes = 0;  // attempts, whatever became of them
    std::uint64_t bytesDelivered = 0;
    std::uint64_t reads = 0;
    std::uint64_t modemLineReads = 0;
    std::uint64_t queueReads = 0;
    std::uint64_t errorClears = 0;
    std::uint64_t purges = 0;
    std::uint64_t closes = 0;
    std::uint64_t pauses = 0;

    // Every call of the seam counted above (bytesDelivered is no call).
    std::uint64_t Calls() const {
        return opens + lineSetUps + writes + reads + modemLineReads + queueReads + errorClears +
               purges + closes + pauses;
    }
};

struct LeanPort {
    // ---- Script
    bool openFails = false;
    // When set, sees every name an opening is asked for, before it is decided.
    OpenChecker openChecker = nullptr;
    void* openCheckerContext = nullptr;
    // Write attempts that deliver before the countdown runs out; from then on
    // `countdownOutcome` befalls the next `countdownAttempts` attempts, and
    // after those attempts deliver again. kNoCountdown: never.
    std::uint64_t writesBeforeFault = kNoCountdown;
    std::uint64_t countdownAttempts = kNoCountdown;
    WriteOutcome countdownOutcome = WriteOutcome::kFails;
    // When set, decides every attempt instead of the countdown.
    WriteFault writeFault = nullptr;
    void* writeFaultContext = nullptr;
    // When set, sees every attempt after it was decided.
    WriteChecker writeChecker = nullptr;
    void* writeCheckerContext = nullptr;
    // Bytes the device sends, served one per read; the caller keeps them
    // alive. Once they are used up, a read finds nothing.
    const std::uint8_t* readBytes = nullptr;
    std::uint32_t readLength = 0;
    // While set, every read fails (the call reports an error) and takes nothing.
    bool readsFail = false;
    // CTS, the device's clear to send: while it is low, a write that no
    // fault script decides waits out its time-out and takes nothing. Only a
    // port that reports modem lines (a real port does, a pty does not) lets
    // the driver see it.
    bool ctsHigh = true;
    bool reportsModemLines = false;
    // The device went away (unplugged, hung up): writes and reads fail as
    // gone and an opening finds no port, until it is cleared. A write that
    // a script decides kGone sets it.
    bool deviceGone = false;

    // ---- State
    // Simulated milliseconds: a pause, a read that finds nothing (its read
    // time-out) and a write that times out move the clock.
    std::uint64_t nowMs = 0;
    platform::ReadTimeouts timeouts{};  // as last set
    std::uint32_t readPosition = 0;
    int openHandles = 0;  // opened and not yet closed
    CallCounts counts;

    // Back to a fresh port: no script, no counts, the clock at 0.
    void Reset() { *this = LeanPort{}; }

    // Fails every write attempt from the next one on (kFails), makes each
    // time out (kTimesOut) or cuts each short (kCutShort), for `attempts`
    // attempts.
    void FaultNextWrites(WriteOutcome outcome, std::uint64_t attempts = kNoCountdown) {
        writesBeforeFault = counts.writes;
        countdownAttempts = attempts;
        countdownOutcome = outcome;
    }

    // What the next reads find: nothing (kNothing), the one byte at `byte`,
    // which the caller keeps alive (kByte), or an error (kFails).
    enum class NextRead : std::uint8_t { kNothing, kByte, kFails };
    void ScriptNextRead(NextRead next, const std::uint8_t* byte) {
        readBytes = byte;
        readLength = next == NextRead::kByte ? 1 : 0;
        readPosition = 0;
        readsFail = next == NextRead::kFails;
    }
};

extern LeanPort& port;

}  // namespace nivora::lean

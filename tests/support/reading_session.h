// A screen reader's reading session over the fake port's simulated clock,
// with the line failing for a while in one of the ways real lines fail, and
// the same session worked out by a model of the retry rules alone (199
// attempts a packet, 9 a direct byte, a pause after each, no bound on the
// time), so that every figure can stand beside what those rules would cost.
// Nothing sleeps: the clock moves by the time-outs and pauses the driver
// asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nivora::test {

// How the line misbehaves while the fault lasts.
enum class LineFault {
    kNone,
    kWritesFailAtOnce,     // an unplugged USB adapter: every write fails at once
    kCtsHeldLow,           // a synthesizer switched off: CTS low, every write times out
    kFarEndStopsReading,   // the same on a port without modem lines, as a pty behaves
    kCtsLowForTwoSeconds,  // a busy synthesizer holding CTS for 2 s, then taking all
    kEvery50thWriteGoesThrough,
};

const char* Describe(LineFault fault);

struct SessionPlan {
    LineFault fault = LineFault::kNone;
    // The fault starts with this sentence (-1: before Open) and ends when
    // sentence `healAt` starts; kCtsLowForTwoSeconds ends 2 s after it began.
    int faultFrom = 10;
    int healAt = 60;
};

struct CallFigures {
    std::uint64_t longestMs = 0;
    std::uint64_t totalMs = 0;
    int calls = 0;

    void Add(std::uint64_t ms);
};

struct SessionFigures {
    CallFigures open, speak, stop, poll;
    std::uint64_t sessionMs = 0;  // every call of the session, Open included
    // The state "device not answering" (measured runs only).
    bool enteredNotAnswering = false;
    std::uint64_t detectedAfterMs = 0;  // from the fault's start to the state
    std::uint64_t longestCallWhileNotAnsweringMs = 0;
    std::uint64_t longestStopWhileNotAnsweringMs = 0;
    // What reached the wire (measured runs only), against the same session
    // on a line that never fails.
    int packetsLost = 0;  // packets of text and commands with a byte missing
    int cancelsLost = 0;  // cancel bytes of StopSpeech that never got out
    bool wireInOrder = true;
    bool heardFromTheFirstPacketAfterHealing = true;
};

// The 100-sentence session through the driver object over the fake port:
// Open, then for each sentence Speak (40 bytes of text and 3 commands) and 5
// polls, with a StopSpeech after every 25th sentence; then Close.
SessionFigures MeasureReadingSession(const SessionPlan& plan);

// The same session as the retry rules alone would have it.
SessionFigures ModelRetryRulesAlone(const SessionPlan& plan);

// Sentence `index` of the session, as the host hands it to Speak.
std::string SessionSentence(int index);

constexpr int kSessionSentences = 100;

}  // namespace nivora::test

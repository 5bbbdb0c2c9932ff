// A screen reader's reading session over the fake port's simulated clock,
// while the line stalls in one of the ways real lines stall, each one the
// fake port's own far-end model. What every host call cost is set beside
// the bound that call must keep; when the link took the device for not
// answering, and how often it changed its mind; and what reached the
// device: nothing twice, in order, and nothing lost that a stop did not
// drop or that did not give way when the pending bytes filled. Nothing
// sleeps: the clock moves by the waits the driver asks for and the host's
// own time between calls.
#pragma once

#include <cstdint>

namespace nivora::test {

// How the line stalls.
enum class StallKind : std::uint8_t {
    kNone,             // a line that never fails
    kCtsHeldLow,       // a synthesizer switched off: CTS low, on a port with modem lines
    kReaderStopped,    // a far end that stopped reading behind a port that buffers 12-20 KB
    kOutputSuspended,  // an XOFF held: no room at all, and no modem lines to tell
    kGone,             // hung up or unplugged, back behind the same name later
    kFlickers,         // room appears at random moments, at the line's pace, then none
    kKeptFull,         // a far end that keeps the line full: no room even after a purge
    kShortWrites,      // every write takes only part of its bytes, at once
    kBusyCts,          // a busy synthesizer holding CTS for 2 s, then taking everything
};

// Every stall kind but kNone, in the order above.
constexpr StallKind kStallKinds[] = {
    StallKind::kCtsHeldLow, StallKind::kReaderStopped, StallKind::kOutputSuspended,
    StallKind::kGone,       StallKind::kFlickers,      StallKind::kKeptFull,
    StallKind::kShortWrites, StallKind::kBusyCts,
};

// "CTS held low", for people; "CtsHeldLow", for test names.
const char* Describe(StallKind kind);
const char* NameOf(StallKind kind);

// How the host paces its text.
enum class HostPace : std::uint8_t {
    // A screen reader's say-all: a sentence, then a poll every 10 ms until
    // its index mark comes back, or a stop when the mark is overdue (3 s and
    // 120 ms a character); now and then the user interrupts with a stop and
    // a short phrase.
    kWaitsForMarks,
    // A host that hands over every sentence at once and never stops.
    kFloods,
};

constexpr int kBeforeOpen = -1;

struct SessionPlan {
    StallKind kind = StallKind::kNone;
    // The stall starts before sentence `stallFrom` is spoken (kBeforeOpen:
    // before Open) and ends before sentence `stallUntil`; a busy
    // synthesizer's ends by itself.
    int stallFrom = 8;
    int stallUntil = 24;
    HostPace pace = HostPace::kWaitsForMarks;
    int sentences = 36;
    std::uint32_t seed = 1;
};

// The bounds a host call keeps: Open; StopSpeech, always; any call made
// while the device is taken for not answering (or its port is lost); any
// other call, its largest packet's wait (wire time at 9600 baud and 10 ms)
// and the retry bound.
constexpr std::uint64_t kOpenBoundMs = 800;
constexpr std::uint64_t kStopBoundMs = 20;
constexpr std::uint64_t kNotAnsweringBoundMs = 50;
constexpr std::uint64_t AnsweringBoundMs(std::uint32_t largestPacketBytes) {
    // 10 bits a byte at 9600 baud, rounded up to the millisecond; 10 ms more
    // for the port's latency; the 300 ms retry bound.
    return (largestPacketBytes * 10ull * 1000 + 9599) / 9600 + 10 + 300;
}

struct CallFigures {
    int calls = 0;
    std::uint64_t longestMs = 0;
    // The call that came nearest its bound: what it took, that bound, and
    // the ratio of the two.
    std::uint64_t worstMs = 0;
    std::uint64_t worstBoundMs = 0;
    double worstRatio = 0;

    void Add(std::uint64_t ms, std::uint64_t boundMs);
};

// What became of the packets the host's calls handed to the link (a
// cancel byte counts as a packet of its own).
struct WireFigures {
    int packets = 0;
    int heard = 0;          // reached the device whole
    int droppedByStop = 0;  // a stop dropped them, pending or held by the port
    int gaveWay = 0;        // gave way to newer speech when the pending bytes filled
    int leftAtEnd = 0;      // still pending or held when the host closed the port
    int lost = 0;           // none of the above
    int bytesTwiceOrOutOfOrder = 0;  // bytes the port took that were no next byte of the speech
    int settingsResent = 0;          // the lasting settings, sent again after the port came back
    int settingsHeard = 0;
};

struct SessionFigures {
    CallFigures open, speak, poll, stop;
    std::uint64_t sessionMs = 0;
    // The device taken for not answering (or its port lost).
    bool entered = false;
    std::uint64_t enteredAfterMs = 0;  // from the stall's start
    int stateChangesWhileStalled = 0;
    std::uint64_t longestCallWhileNotAnsweringMs = 0;
    // The first byte the device heard after the stall ended.
    bool heardAgain = false;
    std::uint64_t heardAgainAfterMs = 0;
    WireFigures wire;
};

// Runs the session through the driver object over the fake port, then the
// same calls once more over a line that never fails, which gives what each
// call handed to the link.
SessionFigures RunReadingSession(const SessionPlan& plan);

}  // namespace nivora::test

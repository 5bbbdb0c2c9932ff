// The writer's states: answering (a write waits its wire time, then retries
// within the bound), not answering (one brief attempt, spaced), and how it
// moves between them.
//
// Divisions: one attempt; the retries; the probes and the evidence that the
// line takes bytes again; the writer's operations.
#include "link/line_writer.h"

#include <cstdio>

#include "diagnostics/log.h"
#include "link/link_state.h"
#include "link/port_life.h"

namespace nivora::link_internal {

namespace {

// The retry policy of a writer: how many attempts, the pause after each one
// that fell short, and how long after the first shortfall it stops.
struct RetryPolicy {
    int attempts;
    std::uint32_t pauseMs;
    std::uint64_t boundMs;
    bool waitsWireTime;   // an attempt waits its bytes' wire time; else kDirectWaitMs
    bool boundMeansDead;  // running out of the bound takes the device for not answering
    const char* whenGivenUp;
};
constexpr RetryPolicy kPacketRetries = {
    199, 5, kRetryBoundMs, true, true, "; kept, to go out in front of the next packet"};
constexpr RetryPolicy kDirectRetries = {9,     1,     kDirectRetryBoundMs,
                                        false, false, "; kept, to go out before anything else"};

const RetryPolicy& PolicyOf(Writer who) {
    return who == Writer::kPacket ? kPacketRetries : kDirectRetries;
}

WriterState& writer() { return link.writer; }

std::uint64_t Now() { return platform::MonotonicMs(); }

const char* HighOrLow(bool high) { return high ? "high" : "low"; }

// "packet of 42 bytes" or "cancel byte": what a writer was asked to write,
// and the bytes the line had not taken yet in front of it.
struct WriteName {
    char text[96];
};
WriteName NameWrite(Writer who, const std::uint8_t* bytes, std::uint32_t count,
                    std::uint32_t target) {
    WriteName name;
    const std::uint32_t behind = count - target;
    int length = 0;
    if (who != Writer::kDirect) {
        length = std::snprintf(name.text, sizeof name.text, "packet of %lu bytes",
                               static_cast<unsigned long>(target));
    } else if (bytes[behind] == kCancelByte) {
        length = std::snprintf(name.text, sizeof name.text, "cancel byte");
    } else {
        length = std::snprintf(name.text, sizeof name.text, "byte 0x%02x",
                               static_cast<unsigned>(bytes[behind]));
    }
    if (behind > 0 && length > 0) {
        std::snprintf(name.text + length, sizeof name.text - static_cast<std::size_t>(length),
                      " behind %lu bytes the line had not taken",
                      static_cast<unsigned long>(behind));
    }
    return name;
}

void NoteModemLines(const platform::ModemLines& lines) {
    WriterState& w = writer();
    if (w.modemLinesKnown != 0 && lines.cts == w.modemLines.cts && lines.dsr == w.modemLines.dsr) {
        return;
    }
    diagnostics::Record("modem lines now: CTS %s, DSR %s", HighOrLow(lines.cts),
                        HighOrLow(lines.dsr));
    w.modemLines = lines;
    w.modemLinesKnown = 1;
}

// ---- one attempt -----------------------------------------------------------

struct AttemptResult {
    std::uint32_t written = 0;
    bool failed = false;  // the call failed, transiently unless `gone`
    bool gone = false;    // the port went away; it has been let go
    platform::PortError error;
};

// One write, waiting at most `waitMs`. Every byte the driver puts on the
// line passes here, so here it is logged. A port that has gone is let go at
// once: no later attempt could reach it.
AttemptResult AttemptOnce(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t waitMs) {
    AttemptResult result;
    const bool called =
        platform::WritePort(link.portHandle, bytes, count, waitMs, &result.written, &result.error);
    if (diagnostics::WireIsLogged()) diagnostics::RecordWrite(bytes, result.written, count);
    if (!called) {
        result.failed = true;
        result.gone = result.error.fault == platform::PortFault::kGone;
        if (result.gone) PortWentAway(result.error);
    } else if (result.written < count) {
        writer().lineSeenFull = 1;
    }
    return result;
}

// How long one attempt of `policy` may wait for `count` bytes.
std::uint32_t FullWaitMs(const RetryPolicy& policy, std::uint32_t count) {
    return policy.waitsWireTime ? WireTimeMs(count) + kWriteSlackMs : kDirectWaitMs;
}

// ---- the retries -------------------------------------------------------------

// Where the port counts its output queue, what it holds now is what a later
// probe compares with: a queue that gave bytes out since shows the line
// taking them.
void NoteQueueAtGiveUp() {
    WriterState& w = writer();
    std::uint32_t queued = 0;
    w.queueKnown = platform::ReadOutputQueue(link.portHandle, &queued) ? 1 : 0;
    w.queued = queued;
    w.queueSeenHolding = w.queueKnown != 0 && queued > 0 ? 1 : 0;
}

void EnterNotAnswering() {
    WriterState& w = writer();
    NoteQueueAtGiveUp();
    platform::ModemLines lines;
    if (platform::ReadModemLines(link.portHandle, &lines)) NoteModemLines(lines);
    w.notAnswering = 1;
    w.notAnsweringSinceMs = Now();
    w.probesHeldUntilMs = w.notAnsweringSinceMs + kProbeIntervalMs;
    w.probesThrough = 0;
    w.writesMissed = 0;
    w.packetsDropped = 0;
    diagnostics::RecordText(
        "device not answering: from now on each write is tried once, briefly, until the line is "
        "seen taking bytes again");
}

void DescribeShortfall(const AttemptResult& attempt, char* text, std::size_t size) {
    if (!attempt.failed) {
        std::snprintf(text, size, "the line held it back until the wait ran out");
        return;
    }
    char words[96];
    platform::DescribeOsError(attempt.error.osCode, words, sizeof words);
    std::snprintf(text, size, "the write failed (%s)", words);
}

// The retries after a first attempt that fell short, within the policy's
// bound: each sends only what the line has not taken yet, so nothing reaches
// the device twice. Returns how many of the bytes went out. Running out of
// the bound marks the device as not answering; running out of attempts first
// (nine quick failures of a direct byte take a few ms) is no sign of a dead
// device.
//
// The log hears of a write that fell short twice at most, however many
// attempts it makes: at its first shortfall, and when it ends. Kept out of
// the writers' common path, which it never slows.
__attribute__((noinline)) std::uint32_t RetryAfterShortfall(const std::uint8_t* bytes,
                                                            std::uint32_t count,
                                                            std::uint32_t target, Writer who,
                                                            const AttemptResult& first) {
    const RetryPolicy& policy = PolicyOf(who);
    const std::uint64_t failedAt = Now();
    std::uint64_t retryEnd = failedAt + policy.boundMs;
    if (who == Writer::kPacket) {
        WriterState& w = writer();
        if (failedAt < w.retryWindowEndMs) retryEnd = w.retryWindowEndMs;
        w.retryWindowEndMs = retryEnd;
    }
    const WriteName name = NameWrite(who, bytes, count, target);
    char shortfall[128];
    DescribeShortfall(first, shortfall, sizeof shortfall);
    diagnostics::Record(
        "%s: %s, %lu of its bytes out; retrying the rest (at most %d attempts, %lu ms)", name.text,
        shortfall, static_cast<unsigned long>(first.written), policy.attempts,
        static_cast<unsigned long>(retryEnd - failedAt));
    auto recordEnd = [&](const char* how, int attempts, std::uint32_t sent, const char* after) {
        char out[48] = "";
        if (sent < target) {
            std::snprintf(out, sizeof out, ", %lu of its bytes out",
                          static_cast<unsigned long>(sent));
        }
        diagnostics::Record("%s %s after %d attempts, %lu ms after the first shortfall%s%s",
                            name.text, how, attempts, static_cast<unsigned long>(Now() - failedAt),
                            out, after);
    };
    std::uint32_t sent = first.written;
    for (int made = 1; made < policy.attempts; ++made) {
        platform::ClearPortErrors(link.portHandle);
        // A pause that would end past the bound leaves no time to try.
        if (Now() + policy.pauseMs >= retryEnd) {
            recordEnd("given up", made, sent, policy.whenGivenUp);
            if (policy.boundMeansDead) EnterNotAnswering();
            return sent;
        }
        platform::Pause(policy.pauseMs);
        const std::uint64_t msLeft = retryEnd - Now();
        const std::uint32_t full = FullWaitMs(policy, target - sent);
        const auto waitMs = static_cast<std::uint32_t>(full < msLeft ? full : msLeft);
        const AttemptResult attempt = AttemptOnce(bytes + sent, count - sent, waitMs);
        sent += attempt.written;
        if (attempt.gone) {
            recordEnd("given up", made + 1, sent, ": the port went away");
            return sent;
        }
        if (sent >= target) {
            recordEnd("written", made + 1, sent, "");
            return sent;
        }
    }
    recordEnd("given up", policy.attempts, sent, policy.whenGivenUp);
    if (policy.boundMeansDead && Now() >= retryEnd) EnterNotAnswering();
    return sent;
}

// ---- the probes and the evidence ---------------------------------------------

void LeaveNotAnswering(const char* evidence) {
    WriterState& w = writer();
    w.notAnswering = 0;
    diagnostics::Record(
        "device answering again after %lu ms (%s); meanwhile %lu writes failed or were held "
        "back, %lu full packets gave way to newer speech",
        static_cast<unsigned long>(Now() - w.notAnsweringSinceMs), evidence,
        static_cast<unsigned long>(w.writesMissed), static_cast<unsigned long>(w.packetsDropped));
}

void MissProbe(std::uint64_t now) {
    WriterState& w = writer();
    ++w.writesMissed;
    w.probesThrough = 0;
    w.probesHeldUntilMs = now + kProbeIntervalMs;
}

// The output queue before a probe, where the port tells. Whether the queue
// has given out bytes since the link last looked: only a queue seen holding
// bytes since the link's last purge counts, since a port that cannot count
// (a pty, some emulated ports) always says 0.
bool QueueDrained(std::uint32_t queued) {
    WriterState& w = writer();
    const bool drained = w.queueKnown != 0 && w.queueSeenHolding != 0 && queued < w.queued;
    w.queueKnown = 1;
    w.queued = queued;
    if (queued > 0) w.queueSeenHolding = 1;
    return drained;
}

// A probe that went through whole into room the link did not make; whether
// enough of them, spaced, now show the line taking bytes.
bool TrustedProbeThrough(std::uint64_t now, std::uint32_t written) {
    WriterState& w = writer();
    if (w.lineSeenFull == 0) return false;  // the room may be the link's own
    if (written < kTrustedProbeBytes) return false;  // too little to show anything
    if (w.probesThrough > 0 && now - w.lastProbeThroughMs < kTrustSpacingMs) return false;
    ++w.probesThrough;
    w.lastProbeThroughMs = now;
    return w.probesThrough >= kProbesToTrust;
}

// The one attempt made while the device does not answer. Where the port
// reports its modem lines, nothing is tried while CTS is low. One write that
// gets through is no evidence on its own: a port that buffers (a pty, many
// USB adapters) has room after any purge, and a line that flickers lets a
// write through now and then. The line counts as taking bytes again when its
// output queue is seen draining, or, without a queue that tells, CTS is high
// and a write went through, or, without modem lines either, kProbesToTrust
// probes in a row found room the link had not made, or more got through
// since the link's last purge than any port could hold.
std::uint32_t Probe(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t target) {
    WriterState& w = writer();
    const std::uint64_t now = Now();
    if (now < w.probesHeldUntilMs) {
        ++w.writesMissed;
        return 0;
    }
    platform::ModemLines lines;
    const bool linesKnown = platform::ReadModemLines(link.portHandle, &lines);
    if (linesKnown) NoteModemLines(lines);
    if (linesKnown && !lines.cts) {
        MissProbe(now);
        return 0;
    }
    std::uint32_t queued = 0;
    const bool queueTells = platform::ReadOutputQueue(link.portHandle, &queued);
    const bool drained = queueTells && QueueDrained(queued);
    const AttemptResult attempt = AttemptOnce(bytes, count, kProbeWaitMs);
    if (attempt.gone) return attempt.written;
    if (queueTells) w.queued += attempt.written;
    w.bytesSincePurge += attempt.written;
    if (attempt.written < target) {
        MissProbe(now);
        return attempt.written;
    }
    if (drained) {
        LeaveNotAnswering("its output queue drains");
    } else if (w.queueSeenHolding == 0 && linesKnown) {
        LeaveNotAnswering("CTS is high and a write went through");
    } else if (w.queueSeenHolding == 0 && TrustedProbeThrough(now, attempt.written)) {
        LeaveNotAnswering("writes went through into room the link had not made");
    } else if (w.bytesSincePurge > kMoreThanAnyPortBuffers) {
        LeaveNotAnswering("more went through than any port holds");
    }
    return attempt.written;
}

}  // namespace

// ---- the writer's operations -------------------------------------------------

std::uint32_t WriteToLine(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t target,
                          Writer who) {
    if (link.portOpen == 0 || count == 0) return 0;
    if (target > count) target = count;
    if (writer().notAnswering != 0) return Probe(bytes, count, target);
    const std::uint32_t waitMs =
        who == Writer::kPush ? kProbeWaitMs : FullWaitMs(PolicyOf(who), target);
    const AttemptResult first = AttemptOnce(bytes, count, waitMs);
    if (first.written >= target || first.gone || who == Writer::kPush) return first.written;
    return RetryAfterShortfall(bytes, count, target, who, first);
}

void StartWriter() {
    writer() = WriterState{};
    platform::ModemLines lines;
    if (platform::ReadModemLines(link.portHandle, &lines)) {
        writer().modemLines = lines;
        writer().modemLinesKnown = 1;
        diagnostics::Record("modem lines: CTS %s, DSR %s", HighOrLow(lines.cts),
                            HighOrLow(lines.dsr));
    } else {
        diagnostics::RecordText(
            "modem lines: not reported by this port (a pseudo-terminal has none)");
    }
}

void NoteOwnPurge() {
    WriterState& w = writer();
    w.lineSeenFull = 0;
    w.probesThrough = 0;
    w.bytesSincePurge = 0;
    w.queueKnown = 0;
    w.queueSeenHolding = 0;
}

bool WriterTrustsDevice() { return writer().notAnswering == 0; }

void StopWriter() {
    WriterState& w = writer();
    if (w.notAnswering != 0) {
        diagnostics::Record(
            "port released while the device was not answering, for %lu ms; meanwhile %lu writes "
            "failed or were held back, %lu full packets gave way to newer speech",
            static_cast<unsigned long>(Now() - w.notAnsweringSinceMs),
            static_cast<unsigned long>(w.writesMissed),
            static_cast<unsigned long>(w.packetsDropped));
    }
    w.notAnswering = 0;
}

void NotePacketDropped() { ++writer().packetsDropped; }

}  // namespace nivora::link_internal

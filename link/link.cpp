// The link's life (opening, cancelling, closing), the packet writer, the
// direct writer and the byte reader.
//
// Divisions: the policy (time-outs, retries, the not-answering state's
// probe); what the diagnostic log is told (the line's set-up, modem lines,
// names of writes); writing (one attempt, the retries, the probe, the
// packet); then the link's operations.
#include "link/link.h"

#include <cstdio>

#include "diagnostics/log.h"
#include "link/link_state.h"
#include "platform/serial_port.h"

namespace nivora {

namespace {

// Zero at load, before any code of the library runs.
link_internal::LinkState link;

constexpr std::uint8_t kPeriod = '.';
constexpr std::uint8_t kComma = ',';

// Time-outs: a read takes a waiting byte at once and otherwise waits 2 ms, so
// the host can poll often; a write may take 100 ms per byte, which lets a
// busy synthesizer hold CTS for a moment without losing anything.
constexpr std::uint32_t kReadWaitMs = 2;
constexpr std::uint32_t kWriteMsPerByte = 100;
constexpr std::uint32_t kWriteExtraMs = 1;
constexpr platform::PortTimeouts kPortTimeouts = {platform::kReturnAtOnce, 0, kReadWaitMs,
                                                  kWriteMsPerByte, kWriteExtraMs};
constexpr platform::QueueSizes kQueueSizes = {1024, 256};

// Retry policy of the two writers: how many attempts, and the pause after
// each failed one. The attempts are meant for short faults (a busy device
// holding CTS for a moment, a glitch on the line). The log says what was
// written and what became of it when it was given up.
struct RetryPolicy {
    int attempts;
    std::uint32_t pauseMs;
    bool isPacket;
    const char* whenGivenUp;
};
constexpr RetryPolicy kPacketRetries = {199, 5, true,
                                        "; kept, to go out in front of the next packet"};
constexpr RetryPolicy kDirectRetries = {9, 1, false, "; lost"};
// However many attempts are left, a writer stops retrying this long after its
// first failure: some 60 quick failures, or three write time-outs of 100 ms,
// are all a glitch gets. What it gives up on is kept or lost as after its
// last attempt, and the link then treats the device as not answering.
constexpr std::uint64_t kRetryBoundMs = 300;
constexpr std::uint32_t kRecoveryPurge =
    platform::kPurgeTxAbort | platform::kPurgeTxClear | platform::kPurgeRxClear;

// While the device does not answer, a write is tried once, without retries
// or pauses, and may not wait longer than this: a held CTS or a far end that
// stopped reading must not stall the host's calls.
constexpr std::uint32_t kProbeWriteMs = 5;
constexpr platform::PortTimeouts kProbeTimeouts = {platform::kReturnAtOnce, 0, kReadWaitMs, 0,
                                                   kProbeWriteMs};

// The line as the set-up leaves it (platform/serial_port.h), for the log.
constexpr char kLineAsSetUp[] =
    "9600 baud, 8 data bits, no parity, 1 stop bit, CTS flow on, DTR off, RTS off";

// Bytes whose repetition carries nothing: a second terminator would be an
// empty packet, and the device reads a run of '.' or ',' as one.
bool CollapsesWhenRepeated(std::uint8_t byte) {
    return byte == kPacketEnd || byte == kPeriod || byte == kComma;
}

// ---- what the log is told ----------------------------------------------

const char* OkOrFailed(bool ok) { return ok ? "ok" : "FAILED"; }
const char* HighOrLow(bool high) { return high ? "high" : "low"; }

const char* ParityName(platform::Parity parity) {
    switch (parity) {
        case platform::Parity::kNone: return "no";
        case platform::Parity::kOdd: return "odd";
        case platform::Parity::kEven: return "even";
        case platform::Parity::kMark: return "mark";
        case platform::Parity::kSpace: return "space";
    }
    return "unknown";
}

const char* StopBitsName(platform::StopBits stopBits) {
    switch (stopBits) {
        case platform::StopBits::kOne: return "1 stop bit";
        case platform::StopBits::kOneAndHalf: return "1.5 stop bits";
        case platform::StopBits::kTwo: return "2 stop bits";
    }
    return "unknown";
}

void RecordLineSetUp(const platform::LineSetUpReport& report) {
    const platform::LineDescription& found = report.found;
    if (report.stateRead) {
        diagnostics::Record("line as found: %lu baud, %u data bits, %s parity, %s, CTS flow %s",
                            static_cast<unsigned long>(found.baudRate),
                            static_cast<unsigned>(found.dataBits), ParityName(found.parity),
                            StopBitsName(found.stopBits), found.ctsFlow ? "on" : "off");
    }
    diagnostics::Record(
        "line set to %s; state read %s, time-outs set %s, line set %s, queues sized %s",
        kLineAsSetUp, OkOrFailed(report.stateRead), OkOrFailed(report.timeoutsSet),
        OkOrFailed(report.stateSet), OkOrFailed(report.queuesSet));
}

// The modem lines at Open, where the port reports them. Later changes are
// seen where the link reads them anyway: while the device does not answer.
void ReadModemLinesAtOpen() {
    link.modemLinesKnown = platform::ReadModemLines(link.portHandle, &link.modemLines) ? 1 : 0;
    if (link.modemLinesKnown != 0) {
        diagnostics::Record("modem lines: CTS %s, DSR %s", HighOrLow(link.modemLines.cts),
                            HighOrLow(link.modemLines.dsr));
    } else {
        diagnostics::RecordText(
            "modem lines: not reported by this port (a pseudo-terminal has none)");
    }
}

void NoteModemLines(const platform::ModemLines& lines) {
    if (link.modemLinesKnown != 0 && lines.cts == link.modemLines.cts &&
        lines.dsr == link.modemLines.dsr) {
        return;
    }
    diagnostics::Record("modem lines now: CTS %s, DSR %s", HighOrLow(lines.cts),
                        HighOrLow(lines.dsr));
    link.modemLines = lines;
    link.modemLinesKnown = 1;
}

// "packet of 42 bytes" or "cancel byte": what a writer was asked to write.
struct WriteName {
    char text[32];
};
WriteName NameWrite(const RetryPolicy& policy, const std::uint8_t* bytes, std::uint32_t count) {
    WriteName name;
    if (policy.isPacket) {
        std::snprintf(name.text, sizeof name.text, "packet of %lu bytes",
                      static_cast<unsigned long>(count));
    } else if (bytes[0] == kCancelByte) {
        std::snprintf(name.text, sizeof name.text, "cancel byte");
    } else {
        std::snprintf(name.text, sizeof name.text, "byte 0x%02x", static_cast<unsigned>(bytes[0]));
    }
    return name;
}

// ---- writing ------------------------------------------------------------

// After a failed write the port may hold an error state and a half-sent
// queue; clear both so that the next attempt starts clean.
void RecoverAfterFailedWrite(std::uint32_t pauseMs) {
    platform::ClearPortErrors(link.portHandle);
    platform::PurgePort(link.portHandle, kRecoveryPurge);
    platform::Pause(pauseMs);
}

enum class Attempt { kWritten, kFailed, kTimedOut };

// One attempt succeeds only when the port took every byte asked. A short
// count means the line held the bytes back for the whole write time-out.
// Every byte the driver puts on the line passes here, so here it is logged.
Attempt WriteOnce(const std::uint8_t* bytes, std::uint32_t count) {
    std::uint32_t written = 0;
    const bool called = platform::WritePort(link.portHandle, bytes, count, &written);
    if (diagnostics::WireIsLogged()) diagnostics::RecordWrite(bytes, written, count);
    if (!called) return Attempt::kFailed;
    return written == count ? Attempt::kWritten : Attempt::kTimedOut;
}

// How long one attempt may wait under the link's normal time-outs.
std::uint64_t FullWriteTimeMs(std::uint32_t count) {
    return std::uint64_t{kWriteMsPerByte} * count + kWriteExtraMs;
}

// A retry after the line held a whole attempt back may not outlast the
// retry bound: when its full time-out would, it gets only the time that is
// left, and the normal time-outs come back after it.
Attempt WriteOnceWithin(const std::uint8_t* bytes, std::uint32_t count, std::uint64_t msLeft) {
    platform::PortTimeouts capped = kPortTimeouts;
    capped.writeTotalTimeoutMultiplier = 0;
    capped.writeTotalTimeoutConstant = static_cast<std::uint32_t>(msLeft);
    static_cast<void>(platform::SetTimeouts(link.portHandle, capped));
    const Attempt attempt = WriteOnce(bytes, count);
    static_cast<void>(platform::SetTimeouts(link.portHandle, kPortTimeouts));
    return attempt;
}

void EnterNotAnswering() {
    link.notAnswering = 1;
    link.roomOfOurOwn = 1;  // the recovery before this purged the port
    link.notAnsweringSinceMs = platform::MonotonicMs();
    link.writesMissed = 0;
    link.packetsDropped = 0;
    static_cast<void>(platform::SetTimeouts(link.portHandle, kProbeTimeouts));
    diagnostics::RecordText(
        "device not answering: from now on each write is tried once, briefly, until one goes "
        "through");
}

void LeaveNotAnswering() {
    static_cast<void>(platform::SetTimeouts(link.portHandle, kPortTimeouts));
    link.notAnswering = 0;
    diagnostics::Record(
        "device answering again after %lu ms; meanwhile %lu writes failed or "
        "were held back, %lu full packets gave way to newer speech",
        static_cast<unsigned long>(platform::MonotonicMs() - link.notAnsweringSinceMs),
        static_cast<unsigned long>(link.writesMissed),
        static_cast<unsigned long>(link.packetsDropped));
}

// The one attempt made while the device does not answer. Where the port
// reports its modem lines, a CTS held low means the device would take
// nothing, so nothing is tried; a CTS that came back up gets the normal
// time-outs, since the device is ready again and a long packet needs them.
//
// Without modem lines, the first write after a purge of the link's own (the
// last recovery before the device was taken for not answering, or a stop)
// shows nothing when it goes through: a port that buffers (a pty, many USB
// adapters) has room then whether or not anything reads. The write after it
// does.
bool ProbeOnce(const std::uint8_t* bytes, std::uint32_t count) {
    platform::ModemLines lines;
    const bool linesKnown = platform::ReadModemLines(link.portHandle, &lines);
    if (linesKnown) NoteModemLines(lines);
    if (linesKnown && !lines.cts) {
        ++link.writesMissed;
        return false;
    }
    const bool intoOurOwnRoom = link.roomOfOurOwn != 0 && !linesKnown;
    link.roomOfOurOwn = 0;
    if (linesKnown) static_cast<void>(platform::SetTimeouts(link.portHandle, kPortTimeouts));
    if (WriteOnce(bytes, count) == Attempt::kWritten) {
        if (!intoOurOwnRoom) LeaveNotAnswering();
        return true;
    }
    ++link.writesMissed;
    // No purge: on a line that stopped reading it would make room for the
    // next write, which would then pass for the device answering again.
    platform::ClearPortErrors(link.portHandle);
    if (linesKnown) static_cast<void>(platform::SetTimeouts(link.portHandle, kProbeTimeouts));
    return false;
}

// The retries after a first attempt that did not go through, within the
// retry bound. Returns whether the bytes went out in the end. Running out of
// the retry bound marks the device as not answering; running out of
// attempts first (nine quick failures of a direct byte take a few ms) loses
// the bytes but is no sign of a dead device.
//
// The log hears of a flush that fails twice at most, however many attempts
// it makes: at its first failure, and when it ends. Kept out of the writers'
// common path, which it never slows.
__attribute__((noinline)) bool RetryAfterFailedAttempt(const std::uint8_t* bytes,
                                                       std::uint32_t count,
                                                       const RetryPolicy& policy, Attempt attempt) {
    const std::uint64_t failedAt = platform::MonotonicMs();
    const std::uint64_t retryEnd = failedAt + kRetryBoundMs;
    const WriteName name = NameWrite(policy, bytes, count);
    diagnostics::Record("%s: %s; retrying (at most %d attempts, %lu ms)", name.text,
                        attempt == Attempt::kFailed ? "the write failed"
                                                    : "the line held it back until the time-out",
                        policy.attempts, static_cast<unsigned long>(kRetryBoundMs));
    auto recordEnd = [&](bool givenUp, int attempts, std::uint64_t now) {
        diagnostics::Record("%s %s after %d attempts, %lu ms after the first failure%s", name.text,
                            givenUp ? "given up" : "written", attempts,
                            static_cast<unsigned long>(now - failedAt),
                            givenUp ? policy.whenGivenUp : "");
    };
    for (int made = 1; made < policy.attempts; ++made) {
        RecoverAfterFailedWrite(policy.pauseMs);
        const std::uint64_t now = platform::MonotonicMs();
        if (now >= retryEnd) {
            recordEnd(true, made, now);
            EnterNotAnswering();
            return false;
        }
        const std::uint64_t msLeft = retryEnd - now;
        attempt = attempt == Attempt::kTimedOut && FullWriteTimeMs(count) > msLeft
                      ? WriteOnceWithin(bytes, count, msLeft)
                      : WriteOnce(bytes, count);
        if (attempt == Attempt::kWritten) {
            recordEnd(false, made + 1, platform::MonotonicMs());
            return true;
        }
    }
    RecoverAfterFailedWrite(policy.pauseMs);
    const std::uint64_t now = platform::MonotonicMs();
    recordEnd(true, policy.attempts, now);
    if (now >= retryEnd) EnterNotAnswering();
    return false;
}

// Writes `count` bytes from their first, retrying by `policy` while the
// device answers, once while it does not. Returns whether they went out.
bool WriteWithRetries(const std::uint8_t* bytes, std::uint32_t count, const RetryPolicy& policy) {
    if (link.notAnswering != 0) return ProbeOnce(bytes, count);
    const Attempt attempt = WriteOnce(bytes, count);
    if (attempt == Attempt::kWritten) return true;
    return RetryAfterFailedAttempt(bytes, count, policy, attempt);
}

// Writes the whole packet. Returns whether it went out; on success the
// packet is empty again, otherwise it is kept and the next flush sends it
// again with what follows.
bool FlushPacket() {
    if (!WriteWithRetries(link.packet, static_cast<std::uint32_t>(link.packetLength),
                          kPacketRetries)) {
        return false;
    }
    link.packetLength = 0;
    return true;
}

// A full packet goes out early as a write of its own, so that a long text
// without a terminator is never cut. If even that write fails every attempt,
// the device has not taken anything for a long while: the kept bytes are the
// oldest speech and give way, so that what the host says now still gets out
// once the line recovers.
void MakeRoomInPacket() {
    if (link.packetLength < static_cast<std::int32_t>(kPacketCapacity)) return;
    if (FlushPacket()) return;
    ++link.packetsDropped;
    link.packetLength = 0;
}

void AppendToPacket(std::uint8_t byte) {
    MakeRoomInPacket();
    link.packet[link.packetLength++] = byte;
}

// One byte at once, past the packet and its rules; lost when it cannot be
// written, with nothing to report to.
void WriteByteDirect(std::uint8_t byte) {
    if (byte == kCancelByte) link.lastSentByte = -1;
    if (link.portOpen == 0) return;
    static_cast<void>(WriteWithRetries(&byte, 1, kDirectRetries));
}

// The packet being collected is dropped unsent and the cancel byte goes out
// past it; the next terminator on an empty packet is swallowed.
void CancelPacket() {
    link.packetLength = 0;
    WriteByteDirect(kCancelByte);
    link.cancelPending = 1;
}

void ReleasePort() {
    if (link.portOpen != 0 && link.notAnswering != 0) {
        diagnostics::Record(
            "port released while the device was not answering, for %lu ms; "
            "meanwhile %lu writes failed or were held back, %lu full packets "
            "gave way to newer speech",
            static_cast<unsigned long>(platform::MonotonicMs() - link.notAnsweringSinceMs),
            static_cast<unsigned long>(link.writesMissed),
            static_cast<unsigned long>(link.packetsDropped));
    }
    if (link.portOpen != 0) platform::ClosePort(link.portHandle);
    link.portOpen = 0;
    link.notAnswering = 0;
}

}  // namespace

link_internal::LinkState& link_internal::State() { return link; }

bool OpenLink(const char* portName) {
    // The not-answering state ends as the old port is let go, which logs
    // what the state cost.
    link.cancelPending = 0;
    link.spaceSeen = 0;
    link.packetLength = 0;
    link.portTimeouts = kPortTimeouts;

    // A host that opens again without closing must not leak the old port.
    ReleasePort();
    link.portHandle = platform::OpenPort(portName);
    if (link.portHandle == platform::kInvalidPort) {
        diagnostics::Record("port \"%s\" cannot be opened", portName);
        return false;
    }
    diagnostics::Record("port \"%s\" opened", portName);
    // Whatever the set-up steps answer, a port that opened counts as usable;
    // the retries deal with what goes wrong later.
    RecordLineSetUp(platform::SetUpSynthesizerLine(link.portHandle, kPortTimeouts, kQueueSizes));
    ReadModemLinesAtOpen();
    link.portOpen = 1;
    link.lastSentByte = -1;
    return true;
}

void CloseLink() { ReleasePort(); }

bool LinkIsOpen() { return link.portOpen != 0; }

bool DeviceIsAnswering() { return link.notAnswering == 0; }

void CancelSpeech() {
    if (link.portOpen != 0) {
        platform::PurgePort(link.portHandle, kRecoveryPurge);
        link.roomOfOurOwn = 1;
    }
    link.spaceSeen = 0;
    CancelPacket();
    link.lastSentByte = -1;
}

void PauseSending(std::uint32_t milliseconds) { platform::Pause(milliseconds); }

bool IsDeviceByte(std::uint8_t byte) {
    return byte == kPacketEnd || byte == kCommandStart || byte == kCarriageReturn ||
           byte == kDeviceByte19 || (byte >= kSpace && byte <= kLastPrintable);
}

void SendByte(std::int32_t value) {
    auto byte = static_cast<std::uint8_t>(value & 0xFF);
    if (link.portOpen == 0) return;

    if (byte == kCancelByte) {
        CancelPacket();
        return;
    }
    if (!IsDeviceByte(byte)) return;

    // The first space after an opening or a stop ends the packet, so the
    // first word is spoken at once instead of waiting for the sentence.
    if (byte == kSpace && link.spaceSeen == 0) {
        byte = kPacketEnd;
        link.spaceSeen = 1;
    }

    if (byte == link.lastSentByte && CollapsesWhenRepeated(byte)) return;
    link.lastSentByte = byte;

    // Right after a cancel, a terminator would only make the device speak
    // an empty packet.
    if (link.cancelPending == 1 && link.packetLength == 0 && byte == kPacketEnd) {
        link.cancelPending = 0;
        return;
    }

    AppendToPacket(byte);
    if (byte == kPacketEnd) FlushPacket();
}

void WriteDirect(std::int32_t value) { WriteByteDirect(static_cast<std::uint8_t>(value & 0xFF)); }

std::int32_t ReadByte() {
    if (link.portOpen == 0) return -1;
    std::uint8_t byte = 0;
    std::uint32_t received = 0;
    if (!platform::ReadPortByte(link.portHandle, &byte, &received)) {
        platform::ClearPortErrors(link.portHandle);
        return -1;
    }
    if (received == 0) return -1;
    if (diagnostics::WireIsLogged()) diagnostics::RecordRead(byte);
    if (byte > kHighestIndexByte) return -1;  // not a mark: consumed and dropped
    return byte;
}

}  // namespace nivora

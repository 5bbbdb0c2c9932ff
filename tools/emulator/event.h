// Event: one thing the emulator saw or did, as the trace, the JSON lines and
// the timeline see it. Formatting lives here so every output agrees on the words.
#pragma once

#include <string>
#include <utility>

namespace nivora::emulator {

enum class EventKind {
    kPacket,  // a packet arrived; text: its text, commands left out
    kSpeed,   // value: speed now set; requested: value as sent when it was out of range
    kPitch,
    kVolume,
    kVoice,      // value: voice number; an unknown number keeps the voice
    kReset,      // the full reset, control-A '@'
    kCommand,    // a command of another letter: letter and value
    kIndex,      // an index-mark command arrived; value: its number
    kMark,       // speech reached an index mark and its byte went back; value: its number
    kMalformed,  // a control-A sequence that did not finish as a command; text: its bytes
    kCancel,     // the cancel byte: held and spoken text dropped
    kReceived,   // bytes up to a packet end or a cancel byte, as they came; text: the bytes
    kLine,       // the far end's behaviour changed (a command's acknowledgement);
                 // text: the change, detail: what it did or why it was refused
    kExit,       // the emulator stops; text: why
};

struct Event {
    EventKind kind = EventKind::kPacket;
    double tMs = 0;    // emulator clock, ms since start
    std::string text;  // Packet, Malformed, Received: bytes as received; Line: change; Exit: reason
    std::string detail;  // Line only
    int value = 0;
    int requested = -1;     // Speed, Pitch, Volume: the value as sent when it was clamped
    char letter = 0;        // Command only
    bool delivered = true;  // Mark: false when the line would not take the byte
    int droppedPieces = 0;  // Cancel, Reset: pieces of text that will never be spoken
    int droppedMarks = 0;   // Cancel, Reset: index marks that will never be sent
};

inline Event MakeEvent(EventKind kind, double tMs, std::string text = {}) {
    Event e;
    e.kind = kind;
    e.tMs = tMs;
    e.text = std::move(text);
    return e;
}

// The built-in voice's name, or an empty string when the number has none.
std::string VoiceName(int voice);

// The event's name in the JSON lines ("packet", "speed", ...).
const char* EventName(EventKind kind);

// Shows bytes as printable text: control bytes and bytes past 0x7E as \xNN,
// backslash and quote escaped, so a trace line never holds raw control bytes.
std::string Printable(const std::string& bytes);

// The bytes in the wire notation (common/wire_notation.h), which the
// driver's diagnostic log uses too: "\"Hello\" <mark 3> <end>".
std::string WireNotation(const std::string& bytes);

// "    12.345 packet \"Hello\"": the human trace line, without newline.
std::string FormatTraceLine(const Event& event);

// {"t_ms":12.345,"event":"packet","text":"Hello"}: one JSON object, without newline.
std::string FormatJsonLine(const Event& event);

}  // namespace nivora::emulator

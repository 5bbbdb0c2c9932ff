/*
 * Turns an Event into text in two forms, a stamped trace line and a JSON object, and supplies the
 * names of event kinds and voices. Both formatters switch on the event's kind and use only the
 * fields that belong to it. FormatTraceLine puts a time stamp before the words Describe chooses,
 * while FormatJsonLine adds members to a JsonObject. Text from the line goes through an escaping
 * step on the way, so one event stays one line.
 */
#include "event.h"

#include <array>
#include <cstdio>
#include <vector>

#include "common/wire_notation.h"
#include "protocol.h"

namespace nivora::emulator {
namespace {

// Indexed by voice number. Each number below kVoiceCount needs a name here: a shorter list still
// compiles but leaves null pointers, from which VoiceName cannot build a string.
const std::array<const char*, kVoiceCount> kVoiceNames = {"Paul", "VADER", "JIMMY", "MIKE",
                                                          "DAVE", "Kit",   "RANDY", "ROBERT"};

std::string FormatMs(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", ms);
    return buf;
}

// JSON strings must escape control bytes; bytes past 0x7E are shown as the
// Latin-1 code point so the file stays valid UTF-8 whatever the driver sent.
std::string JsonString(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

class JsonObject {
public:
    // Writes the first two members itself, so Add can put a comma before whatever follows.
    JsonObject(double tMs, const char* event) {
        out_ = "{\"t_ms\":" + FormatMs(tMs);
        Add("event", JsonString(event));
    }
    // The value goes in as it stands, so it must already be JSON: a JsonString result, a number,
    // true, false or null. The key is not escaped either.
    JsonObject& Add(const char* key, const std::string& jsonValue) {
        out_ += ",\"";
        out_ += key;
        out_ += "\":";
        out_ += jsonValue;
        return *this;
    }
    JsonObject& AddInt(const char* key, int value) { return Add(key, std::to_string(value)); }
    // The closing brace goes on a copy; out_ stays open for further members.
    std::string Str() const { return out_ + "}"; }

private:
    std::string out_;
};

std::string Quoted(const std::string& bytes) { return "\"" + Printable(bytes) + "\""; }

std::string DescribeSetting(const Event& e) {
    std::string line = std::string(EventName(e.kind)) + " " + std::to_string(e.value);
    // requested stays -1 unless the value was clamped: volume 9 sent as 12 gives "volume 9 (sent
    // 12)".
    if (e.requested >= 0) line += " (sent " + std::to_string(e.requested) + ")";
    return line;
}

// The words after the time stamp; one place decides them for every event kind.
std::string Describe(const Event& e) {
    // Without a default, a compiler that checks enum switches can point out a kind with no case;
    // the return after the switch covers values outside the enum.
    switch (e.kind) {
        case EventKind::kPacket:
        case EventKind::kMalformed: return std::string(EventName(e.kind)) + " " + Quoted(e.text);
        case EventKind::kSpeed:
        case EventKind::kPitch:
        case EventKind::kVolume: return DescribeSetting(e);
        case EventKind::kVoice: {
            const std::string name = VoiceName(e.value);
            return "voice " + std::to_string(e.value) + " " + (name.empty() ? "unknown" : name);
        }
        case EventKind::kReset: return "reset";
        case EventKind::kCommand:
            return std::string("command ") + e.letter + " " + std::to_string(e.value);
        case EventKind::kIndex: return "index " + std::to_string(e.value);
        case EventKind::kMark:
            return "mark " + std::to_string(e.value) + (e.delivered ? " sent" : " not delivered");
        case EventKind::kCancel: return "cancel";
        case EventKind::kReceived: return "received " + WireNotation(e.text);
        case EventKind::kLine: return "line " + e.text + (e.detail.empty() ? "" : " " + e.detail);
        case EventKind::kExit: return "exit " + e.text;
    }
    return EventName(e.kind);
}

}  // namespace

std::string VoiceName(int voice) {
    // Must come before the cast, which would turn a negative number into a huge index.
    if (voice < 0 || voice >= kVoiceCount) return "";
    return kVoiceNames[static_cast<std::size_t>(voice)];
}

const char* EventName(EventKind kind) {
    // These words are the JSON "event" values. Describe spells some of them out itself, such as
    // voice, reset and mark, so a rename has to be made there too.
    switch (kind) {
        case EventKind::kPacket: return "packet";
        case EventKind::kSpeed: return "speed";
        case EventKind::kPitch: return "pitch";
        case EventKind::kVolume: return "volume";
        case EventKind::kVoice: return "voice";
        case EventKind::kReset: return "reset";
        case EventKind::kCommand: return "command";
        case EventKind::kIndex: return "index";
        case EventKind::kMark: return "mark";
        case EventKind::kMalformed: return "malformed";
        case EventKind::kCancel: return "cancel";
        case EventKind::kReceived: return "received";
        case EventKind::kLine: return "line";
        case EventKind::kExit: return "exit";
    }
    return "unknown";
}

std::string Printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // Escaping the backslash keeps a received backslash apart from one that starts an escape:
        // byte 0x07 gives \x07, but those four characters typed as text give \\x07.
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string WireNotation(const std::string& bytes) {
    // The extra char keeps the buffer from being empty when bytes is. The returned length, not a
    // search for a terminator, decides where the string ends.
    std::vector<char> notation(kWireNotationCharsPerByte * bytes.size() + 1);
    const std::size_t length =
        RenderWireNotation(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                           notation.data(), notation.size());
    return std::string(notation.data(), length);
}

std::string FormatTraceLine(const Event& event) {
    char stamp[32];
    // Pads the time to nine characters, so 12.345 gets three spaces before it and columns line up
    // to 99999.999 ms; longer times widen the line.
    std::snprintf(stamp, sizeof stamp, "%9.3f ", event.tMs);
    return stamp + Describe(event);
}

std::string FormatJsonLine(const Event& e) {
    JsonObject json(e.tMs, EventName(e.kind));
    switch (e.kind) {
        case EventKind::kPacket:
        case EventKind::kMalformed: json.Add("text", JsonString(e.text)); break;
        case EventKind::kSpeed:
        case EventKind::kPitch:
        case EventKind::kVolume:
            json.AddInt("value", e.value);
            if (e.requested >= 0) json.AddInt("requested", e.requested);
            break;
        case EventKind::kVoice:
            json.AddInt("value", e.value);
            // An unknown voice gives a bare null, which a reader can tell from any name in quotes.
            json.Add("name", VoiceName(e.value).empty() ? "null" : JsonString(VoiceName(e.value)));
            break;
        case EventKind::kCommand:
            json.Add("letter", JsonString(std::string(1, e.letter))).AddInt("value", e.value);
            break;
        case EventKind::kIndex: json.AddInt("value", e.value); break;
        case EventKind::kMark:
            json.AddInt("value", e.value).Add("delivered", e.delivered ? "true" : "false");
            break;
        case EventKind::kReset:
        case EventKind::kCancel:
            // Only the JSON line carries these counts; the trace says just "reset" or "cancel".
            json.AddInt("dropped_pieces", e.droppedPieces).AddInt("dropped_marks", e.droppedMarks);
            break;
        case EventKind::kReceived: json.Add("notation", JsonString(WireNotation(e.text))); break;
        case EventKind::kLine:
            json.Add("change", JsonString(e.text)).Add("detail", JsonString(e.detail));
            break;
        case EventKind::kExit: json.Add("reason", JsonString(e.text)); break;
    }
    return json.Str();
}

}  // namespace nivora::emulator

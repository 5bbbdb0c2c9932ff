#include "event.h"

#include <array>
#include <cstdio>

#include "protocol.h"

namespace emulator {
namespace {

const std::array<const char*, kVoiceCount> kVoiceNames = {"Paul", "VADER", "JIMMY", "MIKE",
                                                          "DAVE", "Kit",   "RANDY", "ROBERT"};

std::string formatMs(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", ms);
    return buf;
}

// JSON strings must escape control bytes; bytes past 0x7E are shown as the
// Latin-1 code point so the file stays valid UTF-8 whatever the driver sent.
std::string jsonString(const std::string& bytes) {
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
    JsonObject(double tMs, const char* event) {
        out_ = "{\"t_ms\":" + formatMs(tMs);
        add("event", jsonString(event));
    }
    JsonObject& add(const char* key, const std::string& jsonValue) {
        out_ += ",\"";
        out_ += key;
        out_ += "\":";
        out_ += jsonValue;
        return *this;
    }
    JsonObject& addInt(const char* key, int value) { return add(key, std::to_string(value)); }
    std::string str() const { return out_ + "}"; }

private:
    std::string out_;
};

std::string quoted(const std::string& bytes) { return "\"" + printable(bytes) + "\""; }

std::string describeSetting(const Event& e) {
    std::string line = std::string(eventName(e.kind)) + " " + std::to_string(e.value);
    if (e.requested >= 0) line += " (sent " + std::to_string(e.requested) + ")";
    return line;
}

// The words after the time stamp; one place decides them for every event kind.
std::string describe(const Event& e) {
    switch (e.kind) {
        case EventKind::Packet:
        case EventKind::Malformed: return std::string(eventName(e.kind)) + " " + quoted(e.text);
        case EventKind::Speed:
        case EventKind::Pitch:
        case EventKind::Volume: return describeSetting(e);
        case EventKind::Voice: {
            const std::string name = voiceName(e.value);
            return "voice " + std::to_string(e.value) + " " + (name.empty() ? "unknown" : name);
        }
        case EventKind::Reset: return "reset";
        case EventKind::Command:
            return std::string("command ") + e.letter + " " + std::to_string(e.value);
        case EventKind::Index: return "index " + std::to_string(e.value);
        case EventKind::Mark:
            return "mark " + std::to_string(e.value) + (e.delivered ? " sent" : " not delivered");
        case EventKind::Cancel: return "cancel";
        case EventKind::Exit: return "exit " + e.text;
    }
    return eventName(e.kind);
}

}  // namespace

std::string voiceName(int voice) {
    if (voice < 0 || voice >= kVoiceCount) return "";
    return kVoiceNames[static_cast<std::size_t>(voice)];
}

const char* eventName(EventKind kind) {
    switch (kind) {
        case EventKind::Packet: return "packet";
        case EventKind::Speed: return "speed";
        case EventKind::Pitch: return "pitch";
        case EventKind::Volume: return "volume";
        case EventKind::Voice: return "voice";
        case EventKind::Reset: return "reset";
        case EventKind::Command: return "command";
        case EventKind::Index: return "index";
        case EventKind::Mark: return "mark";
        case EventKind::Malformed: return "malformed";
        case EventKind::Cancel: return "cancel";
        case EventKind::Exit: return "exit";
    }
    return "unknown";
}

std::string printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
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

std::string formatTraceLine(const Event& event) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%9.3f ", event.tMs);
    return stamp + describe(event);
}

std::string formatJsonLine(const Event& e) {
    JsonObject json(e.tMs, eventName(e.kind));
    switch (e.kind) {
        case EventKind::Packet:
        case EventKind::Malformed: json.add("text", jsonString(e.text)); break;
        case EventKind::Speed:
        case EventKind::Pitch:
        case EventKind::Volume:
            json.addInt("value", e.value);
            if (e.requested >= 0) json.addInt("requested", e.requested);
            break;
        case EventKind::Voice:
            json.addInt("value", e.value);
            json.add("name", voiceName(e.value).empty() ? "null" : jsonString(voiceName(e.value)));
            break;
        case EventKind::Command:
            json.add("letter", jsonString(std::string(1, e.letter))).addInt("value", e.value);
            break;
        case EventKind::Index: json.addInt("value", e.value); break;
        case EventKind::Mark:
            json.addInt("value", e.value).add("delivered", e.delivered ? "true" : "false");
            break;
        case EventKind::Reset:
        case EventKind::Cancel:
            json.addInt("dropped_pieces", e.droppedPieces).addInt("dropped_marks", e.droppedMarks);
            break;
        case EventKind::Exit: json.add("reason", jsonString(e.text)); break;
    }
    return json.str();
}

}  // namespace emulator

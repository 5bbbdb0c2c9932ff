#include "common/wire_notation.h"

#include "common/device_bytes.h"

namespace nivora {

namespace {

constexpr char kCut[] = "...";
constexpr std::size_t kCutLength = sizeof kCut - 1;

// Appends characters while they fit, keeping `reserve` characters and the
// terminator free; without an output it only counts.
class Writer {
public:
    Writer(char* out, std::size_t capacity, std::size_t reserve)
        : out_(out), limit_(out == nullptr ? ~std::size_t{0} : capacity - 1 - reserve) {}

    void Put(char c) {
        if (length_ >= limit_) {
            full_ = true;
            return;
        }
        if (out_ != nullptr) out_[length_] = c;
        ++length_;
    }
    void Put(const char* text) {
        while (*text != '\0') Put(*text++);
    }
    void PutHex(std::uint8_t byte) {
        constexpr char kDigits[] = "0123456789abcdef";
        Put(kDigits[byte >> 4]);
        Put(kDigits[byte & 0x0F]);
    }
    // Tokens after the first are separated by one space.
    void StartToken() {
        if (length_ > 0) Put(' ');
    }
    bool Full() const { return full_; }
    std::size_t Length() const { return length_; }

private:
    char* out_;
    std::size_t limit_;
    std::size_t length_ = 0;
    bool full_ = false;
};

// A run of printable bytes as one quoted text; returns the bytes taken.
std::size_t PutText(const std::uint8_t* bytes, std::size_t count, Writer& writer) {
    writer.StartToken();
    writer.Put('"');
    std::size_t taken = 0;
    for (; taken < count && IsPrintableByte(bytes[taken]); ++taken) {
        const char c = static_cast<char>(bytes[taken]);
        if (c == '"' || c == '\\') writer.Put('\\');
        writer.Put(c);
    }
    writer.Put('"');
    return taken;
}

// How many bytes from a control-A make one command: control-A '@', or
// control-A, one or two digits and a letter; 0 when they make none.
std::size_t CommandLength(const std::uint8_t* bytes, std::size_t count) {
    if (count >= 2 && bytes[1] == kResetLetter) return 2;
    std::size_t digits = 0;
    while (1 + digits < count && digits < static_cast<std::size_t>(kMostCommandDigits) &&
           IsDigitByte(bytes[1 + digits])) {
        ++digits;
    }
    if (digits == 0 || 1 + digits >= count || !IsLetterByte(bytes[1 + digits])) return 0;
    return 2 + digits;
}

void PutCommand(const std::uint8_t* bytes, std::size_t length, Writer& writer) {
    writer.StartToken();
    if (bytes[1] == kResetLetter) {
        writer.Put("<reset>");
        return;
    }
    const std::uint8_t letter = bytes[length - 1];
    writer.Put(letter == kIndexLetter ? "<mark " : "<");
    for (std::size_t i = 1; i + 1 < length; ++i) writer.Put(static_cast<char>(bytes[i]));
    if (letter != kIndexLetter) writer.Put(static_cast<char>(letter));
    writer.Put('>');
}

void PutByte(std::uint8_t byte, Writer& writer) {
    writer.StartToken();
    if (byte == kPacketEnd) {
        writer.Put("<end>");
    } else if (byte == kCancelByte) {
        writer.Put("<cancel>");
    } else {
        writer.Put("<x");
        writer.PutHex(byte);
        writer.Put('>');
    }
}

void Render(const std::uint8_t* bytes, std::size_t count, Writer& writer) {
    std::size_t at = 0;
    while (at < count && !writer.Full()) {
        if (IsPrintableByte(bytes[at])) {
            at += PutText(bytes + at, count - at, writer);
            continue;
        }
        const std::size_t command =
            bytes[at] == kCommandStart ? CommandLength(bytes + at, count - at) : 0;
        if (command > 0) {
            PutCommand(bytes + at, command, writer);
            at += command;
        } else {
            PutByte(bytes[at], writer);
            ++at;
        }
    }
}

}  // namespace

std::size_t RenderWireNotation(const std::uint8_t* bytes, std::size_t count, char* out,
                               std::size_t capacity) {
    if (capacity == 0) return 0;
    Writer counter(nullptr, 0, 0);
    Render(bytes, count, counter);
    const bool fits = counter.Length() < capacity;
    // Too small even for the cut mark: as much of the mark as there is room for.
    if (!fits && capacity <= kCutLength) {
        std::size_t i = 0;
        for (; i + 1 < capacity; ++i) out[i] = '.';
        out[i] = '\0';
        return i;
    }
    Writer writer(out, capacity, fits ? 0 : kCutLength);
    Render(bytes, count, writer);
    std::size_t length = writer.Length();
    if (!fits) {
        for (char c : kCut) {
            if (c != '\0') out[length++] = c;
        }
    }
    out[length] = '\0';
    return length;
}

}  // namespace nivora

// The settings-file seam on POSIX: an INI reader of our own that answers as
// the Windows profile functions (GetPrivateProfileIntA/StringA) do, so that
// a settings file means the same thing to both builds.
//
// How the Windows reader sees a file, and so how this one does:
// - Lines end at every CR or LF; a UTF-8 byte-order mark at the start is
//   skipped. Blanks are space, tab, VT, FF and Ctrl-Z (0x1A); a line of
//   blanks only is ignored.
// - A line whose first non-blank byte is '[' and that holds a ']' after it
//   opens a section named by what lies between the '[' and the last ']'.
//   Any other line is an entry: a name, then after the first '=' its value;
//   without '=' the entry has a name and no value. There are no comments:
//   ";Volume=3" is an entry named ";Volume".
// - Names and values lose their blanks at both ends and end at a NUL byte.
//   Names match without regard to ASCII case.
// - Only the first section of a name is searched, and in it the first entry
//   of the key wins, even one without a value, which then hides later ones.
// - A value, or a default text, that begins and ends with the same quote
//   (' or ") loses both quotes when the destination holds it whole. When
//   the destination is too small, only the opening quote goes; when its
//   capacity is exactly the length after the opening quote, the cut already
//   took the closing quote and the removal takes the last character too
//   (so quotes around 127 characters leave 126). A default text first loses
//   its trailing spaces (all but a first character).
// - A number is read from the value taken as a text by the rules above into
//   30 bytes, so from its first 29 characters: control bytes
//   and blanks skipped, one '+' or '-', a "0x", "0o" or "0b" prefix for
//   bases 16, 8 and 2, then digits until the first that does not belong,
//   wrapping modulo 2^32. An empty value gives the default; a value with no
//   digits gives 0.
//
// Lines of any length are read in fixed storage: of each name only the first
// kNameCapacity bytes are kept (a longer name matches no key), of each value
// the first kTextCapacity bytes, but the real length and last byte of each
// are tracked, so blanks and quotes far down a long line count as they do on
// Windows. A file that cannot be opened reads as an empty one; a read error
// ends the file where it happened. The path is opened as given: unlike on
// Windows, a bare file name is not looked for in a system folder.
//
// Divisions: character classes; Stretch (one name or value of a line);
// LineState (one line); IniFile (bytes to lines); the lookup; copying a
// value or default out; number parsing; the two seam functions.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "common/text.h"
#include "platform/profile.h"

namespace nivora::platform {

namespace {

// Longer than any section or key the driver asks for.
constexpr std::size_t kNameCapacity = 64;
// Longer than any text field the driver fills (128 bytes).
constexpr std::size_t kTextCapacity = 512;
// The Windows reader parses a number from a text read into a 30-character buffer.
constexpr std::size_t kNumberTextCapacity = 30;
constexpr std::size_t kChunkSize = 1024;

constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

// ---- character classes ----

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1A;
}

bool IsLineEnd(unsigned char c) { return c == '\n' || c == '\r'; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

// ---- one name or value of a line ----

// The bytes of a name or value as they arrive, seen as the Windows reader
// sees them once the line is whole: blanks dropped at both ends, then cut at
// the first NUL. The first kCapacity bytes are kept; the length and the
// last byte are known however long the stretch grows.
template <std::size_t kCapacity>
class Stretch {
public:
    void Add(unsigned char c) {
        if (count_ == 0 && IsBlank(c)) return;  // leading blank
        if (count_ < kCapacity) bytes_[count_] = static_cast<char>(c);
        ++count_;
        if (!IsBlank(c)) {
            trimmedEnd_ = count_;
            lastNonBlank_ = static_cast<char>(c);
        }
        if (c == '\0' && !cut_) {
            cut_ = true;
            cutAt_ = count_ - 1;
            byteBeforeCut_ = previous_;
        }
        previous_ = static_cast<char>(c);
    }

    std::size_t Length() const { return cut_ ? cutAt_ : trimmedEnd_; }
    // How many of the first Length() bytes are kept in Bytes().
    std::size_t Kept() const { return Length() < kCapacity ? Length() : kCapacity; }
    const char* Bytes() const { return bytes_; }
    // The last byte of the text; meaningful only when Length() > 0.
    char Last() const { return cut_ ? byteBeforeCut_ : lastNonBlank_; }

    bool EqualsIgnoringCase(const char* name) const {
        const std::size_t length = std::strlen(name);
        if (length != Length() || length > kCapacity) return false;
        for (std::size_t i = 0; i < length; ++i) {
            if (LowerAscii(bytes_[i]) != LowerAscii(name[i])) return false;
        }
        return true;
    }

private:
    char bytes_[kCapacity] = {};
    std::size_t count_ = 0;       // bytes added after the leading blanks
    std::size_t trimmedEnd_ = 0;  // count_ at the last non-blank byte
    std::size_t cutAt_ = 0;       // position of the first NUL
    bool cut_ = false;
    char lastNonBlank_ = '\0';
    char byteBeforeCut_ = '\0';
    char previous_ = '\0';
};

using NameStretch = Stretch<kNameCapacity>;
using TextStretch = Stretch<kTextCapacity>;

// ---- one line ----

// One line, fed a byte at a time. Every byte goes to the entry's name (up to
// the first '=') or its value; if the line began with '[' it also goes to
// the section name, whose state is kept as it stood at each ']' so that
// the last ']' closes it.
class LineState {
public:
    void Add(unsigned char c) {
        if (!started_ && IsBlank(c)) return;
        const bool first = !started_;
        started_ = true;
        if (first && c == '[') {
            bracketLine_ = true;
        } else if (bracketLine_) {
            if (c == ']') {
                closedSection_ = openSection_;
                closed_ = true;
            }
            openSection_.Add(c);
        }
        if (hasValue_) {
            value_.Add(c);
        } else if (c == '=') {
            hasValue_ = true;
        } else {
            name_.Add(c);
        }
    }

    bool IsEmpty() const { return !started_; }
    bool IsSection() const { return bracketLine_ && closed_; }
    const NameStretch& SectionName() const { return closedSection_; }
    const NameStretch& EntryName() const { return name_; }
    bool HasValue() const { return hasValue_; }
    const TextStretch& Value() const { return value_; }

private:
    bool started_ = false;      // a non-blank byte seen
    bool bracketLine_ = false;  // the first non-blank byte was '['
    bool closed_ = false;       // a ']' followed it
    bool hasValue_ = false;     // an '=' seen
    NameStretch openSection_;
    NameStretch closedSection_;
    NameStretch name_;
    TextStretch value_;
};

// ---- bytes to lines ----

// The file, read in chunks with POSIX read(2) and handed out a line at a time.
class IniFile {
public:
    explicit IniFile(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        Fill();
        if (end_ >= sizeof kUtf8Bom && std::memcmp(chunk_, kUtf8Bom, sizeof kUtf8Bom) == 0) {
            position_ = sizeof kUtf8Bom;
        }
    }
    ~IniFile() {
        if (fd_ >= 0) close(fd_);
    }
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // The next line that is not blank; false at the end of the file.
    bool NextLine(LineState& line) {
        line = LineState{};
        while (true) {
            if (position_ == end_ && !Fill()) return !line.IsEmpty();
            const auto c = chunk_[position_++];
            if (!IsLineEnd(c)) {
                line.Add(c);
            } else if (!line.IsEmpty()) {
                return true;
            }
        }
    }

private:
    // Reads the next chunk, as full as the file allows; false when nothing is left.
    bool Fill() {
        position_ = 0;
        end_ = 0;
        while (fd_ >= 0 && end_ < kChunkSize) {
            const ssize_t got = read(fd_, chunk_ + end_, kChunkSize - end_);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            end_ += static_cast<std::size_t>(got);
        }
        return end_ > 0;
    }

    int fd_;
    unsigned char chunk_[kChunkSize] = {};
    std::size_t position_ = 0;
    std::size_t end_ = 0;
};

// ---- the lookup ----

// The value of the first entry named `key` in the first section named
// `section`; false when there is none, or when that entry has no '='.
bool FindValue(const char* path, const char* section, const char* key, TextStretch& value) {
    IniFile file(path);
    LineState line;
    bool inSection = false;
    while (file.NextLine(line)) {
        if (line.IsSection()) {
            if (inSection) return false;  // a later section of the same name is never searched
            inSection = line.SectionName().EqualsIgnoringCase(section);
        } else if (inSection && line.EntryName().EqualsIgnoringCase(key)) {
            if (!line.HasValue()) return false;
            value = line.Value();
            return true;
        }
    }
    return false;
}

// ---- copying a value or default out ----

// Copies a text of `length` bytes, of which the first `kept` are at `bytes`
// and the last is `last`, into `destination` of `capacity` (> 0) bytes:
// cut to capacity - 1 and terminated, a matching pair of quotes removed.
void CopyUnquoted(const char* bytes, std::size_t kept, std::size_t length, char last,
                  char* destination, std::size_t capacity) {
    std::size_t start = 0;
    const bool quoted = length >= 2 && IsQuote(bytes[0]) && last == bytes[0];
    if (quoted) start = 1;
    const std::size_t remaining = length - start;
    std::size_t count = remaining < capacity - 1 ? remaining : capacity - 1;
    if (start + count > kept) count = kept - start;
    std::memmove(destination, bytes + start, count);
    destination[count] = '\0';
    // The closing quote was copied only when the whole rest fitted; the
    // Windows reader drops the last character in either case.
    if (quoted && capacity >= remaining && count > 0) destination[count - 1] = '\0';
}

void CopyValue(const TextStretch& value, char* destination, std::size_t capacity) {
    CopyUnquoted(value.Bytes(), value.Kept(), value.Length(), value.Last(), destination, capacity);
}

// The default text goes through the same copy as a value, after losing its
// trailing spaces. It may be `destination` itself, so it is copied out first
// (its first kTextCapacity - 1 bytes; the driver's are at most 127).
void CopyDefault(const char* defaultText, char* destination, std::size_t capacity) {
    char text[kTextCapacity];
    std::size_t length = 0;
    while (length + 1 < sizeof text && defaultText[length] != '\0') {
        text[length] = defaultText[length];
        ++length;
    }
    while (length > 1 && text[length - 1] == ' ') --length;
    const char last = length > 0 ? text[length - 1] : '\0';
    CopyUnquoted(text, length, length, last, destination, capacity);
}

// ---- number parsing ----

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

// The number at the start of `text`, as the Windows reader converts it:
// leading control bytes skipped, a sign, a base prefix, then digits of that
// base, wrapping modulo 2^32; 0 when no digit follows.
std::uint32_t ParseNumber(const char* text) {
    const char* p = text;
    while (*p != '\0' && static_cast<unsigned char>(*p) <= ' ') ++p;
    bool negative = false;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        negative = true;
        ++p;
    }
    std::uint32_t base = 10;
    if (p[0] == '0') {
        if (p[1] == 'x') base = 16;
        if (p[1] == 'o') base = 8;
        if (p[1] == 'b') base = 2;
        if (base != 10) p += 2;
    }
    std::uint32_t total = 0;
    for (; *p != '\0'; ++p) {
        const int digit = DigitValue(*p);
        if (digit < 0 || static_cast<std::uint32_t>(digit) >= base) break;
        total = total * base + static_cast<std::uint32_t>(digit);
    }
    return negative ? 0u - total : total;
}

}  // namespace

// ---- the seam ----

std::uint32_t ProfileReadInt(const char* section, const char* key, std::uint32_t defaultValue,
                             const char* path) {
    TextStretch value;
    if (!FindValue(path, section, key, value)) return defaultValue;
    char text[kNumberTextCapacity];
    CopyValue(value, text, sizeof text);
    if (text[0] == '\0') return defaultValue;
    return ParseNumber(text);
}

void ProfileReadString(const char* section, const char* key, const char* defaultText,
                       char* destination, std::uint32_t capacity, const char* path) {
    if (capacity == 0) return;
    TextStretch value;
    if (FindValue(path, section, key, value)) {
        CopyValue(value, destination, capacity);
    } else {
        CopyDefault(defaultText, destination, capacity);
    }
}

}  // namespace nivora::platform

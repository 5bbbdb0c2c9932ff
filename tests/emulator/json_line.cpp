/*
 * Parses one flat JSON object from a single line with a cursor that only moves forward.
 * ParseJsonLine builds a Reader on the line and calls Object once; that reads key and value pairs
 * through String and Value, and each helper leaves the cursor after what it accepted. An empty
 * optional from a helper makes Object give up at once, so no partial map is returned. After the
 * closing brace only spaces and tabs may remain.
 */
#include "json_line.h"

#include <cctype>
#include <cstdlib>

namespace nivora::emulator {
namespace {

class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}

    std::optional<JsonFields> Object() {
        JsonFields fields;
        SkipSpace();
        if (!Take('{')) return std::nullopt;
        SkipSpace();
        if (Take('}')) return AtEnd() ? std::optional<JsonFields>(fields) : std::nullopt;
        for (;;) {
            SkipSpace();
            auto key = String();
            SkipSpace();
            if (!key || !Take(':')) return std::nullopt;
            SkipSpace();
            auto val = Value();
            // A repeated key fails the whole line instead of overwriting the first value, so a
            // field emitted twice is noticed.
            if (!val || fields.count(*key)) return std::nullopt;
            fields[*key] = *val;
            SkipSpace();
            // After a comma the loop demands another key, so {"a":1,} fails when String meets the
            // brace.
            if (Take(',')) continue;
            if (Take('}')) break;
            return std::nullopt;
        }
        return AtEnd() ? std::optional<JsonFields>(fields) : std::nullopt;
    }

private:
    std::optional<std::string> Value() {
        if (Peek() == '"') return String();
        for (const char* word : {"true", "false", "null"})
            if (s_.compare(i_, std::string(word).size(), word) == 0) {
                i_ += std::string(word).size();
                return std::string(word);
            }
        // Anything else must be a number; an opening brace or bracket fails here, which keeps the
        // object flat.
        return Number();
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    std::optional<std::string> Number() {
        const std::size_t start = i_;
        Take('-');
        // A leading zero ends the integer part: for 01 this returns 0, and Object then rejects the
        // line because 1 is neither comma nor brace.
        if (Take('0')) {
        } else if (!Digits()) {
            return std::nullopt;
        }
        if (Take('.') && !Digits()) return std::nullopt;
        if (Take('e') || Take('E')) {
            if (!Take('+')) Take('-');
            if (!Digits()) return std::nullopt;
        }
        return s_.substr(start, i_ - start);
    }

    std::optional<std::string> String() {
        if (!Take('"')) return std::nullopt;
        std::string out;
        while (i_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"') return out;
            if (c < 0x20) return std::nullopt;  // raw control bytes are not allowed in JSON
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            const char e = s_[i_++];
            switch (e) {
                case '"':
                case '\\':
                case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (i_ + 4 > s_.size()) return std::nullopt;
                    const std::string hex = s_.substr(i_, 4);
                    for (char h : hex)
                        if (!std::isxdigit(static_cast<unsigned char>(h))) return std::nullopt;
                    // The digits were checked first because strtoul would also accept a sign or
                    // stop early.
                    i_ += 4;
                    AppendUtf8(out, std::strtoul(hex.c_str(), nullptr, 16));
                    break;
                }
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Four hex digits give at most 0xFFFF, so three bytes suffice. For example 0xE9 becomes 0xC3
    // 0xA9.
    static void AppendUtf8(std::string& out, unsigned long cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool Digits() {
        const std::size_t start = i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        return i_ > start;
    }
    char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    bool Take(char c) {
        // Peek also returns a zero byte at the end, so the bounds test stops the cursor from
        // passing it.
        if (Peek() != c || i_ >= s_.size()) return false;
        ++i_;
        return true;
    }
    void SkipSpace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    bool AtEnd() {
        SkipSpace();
        return i_ == s_.size();
    }

    // A reference, not a copy: the string must outlive the Reader.
    const std::string& s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<JsonFields> ParseJsonLine(const std::string& line) { return Reader(line).Object(); }

}  // namespace nivora::emulator

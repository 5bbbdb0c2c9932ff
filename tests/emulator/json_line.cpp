#include "json_line.h"

#include <cctype>
#include <cstdlib>

namespace emulator_test {
namespace {

class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}

    std::optional<JsonFields> object() {
        JsonFields fields;
        skipSpace();
        if (!take('{')) return std::nullopt;
        skipSpace();
        if (take('}')) return atEnd() ? std::optional<JsonFields>(fields) : std::nullopt;
        for (;;) {
            skipSpace();
            auto key = string();
            skipSpace();
            if (!key || !take(':')) return std::nullopt;
            skipSpace();
            auto val = value();
            if (!val || fields.count(*key)) return std::nullopt;
            fields[*key] = *val;
            skipSpace();
            if (take(',')) continue;
            if (take('}')) break;
            return std::nullopt;
        }
        return atEnd() ? std::optional<JsonFields>(fields) : std::nullopt;
    }

private:
    std::optional<std::string> value() {
        if (peek() == '"') return string();
        for (const char* word : {"true", "false", "null"})
            if (s_.compare(i_, std::string(word).size(), word) == 0) {
                i_ += std::string(word).size();
                return std::string(word);
            }
        return number();
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    std::optional<std::string> number() {
        const std::size_t start = i_;
        take('-');
        if (take('0')) {
        } else if (!digits()) {
            return std::nullopt;
        }
        if (take('.') && !digits()) return std::nullopt;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return std::nullopt;
        }
        return s_.substr(start, i_ - start);
    }

    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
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
                    i_ += 4;
                    appendUtf8(out, std::strtoul(hex.c_str(), nullptr, 16));
                    break;
                }
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    static void appendUtf8(std::string& out, unsigned long cp) {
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

    bool digits() {
        const std::size_t start = i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        return i_ > start;
    }
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    bool take(char c) {
        if (peek() != c || i_ >= s_.size()) return false;
        ++i_;
        return true;
    }
    void skipSpace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    bool atEnd() {
        skipSpace();
        return i_ == s_.size();
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<JsonFields> parseJsonLine(const std::string& line) { return Reader(line).object(); }

}  // namespace emulator_test

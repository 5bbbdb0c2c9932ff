/*
 * Formats device bytes with snprintf in two notations, and runs the chunks held in
 * fake::port.written through the same functions, so writes and plain bytes read alike in a test.
 */
#include "tests/support/byte_text.h"

#include <cstdio>

#include "tests/fakes/fake_port.h"

namespace nivora::test {

std::string Hex(const Bytes& bytes) {
    std::string text;
    char number[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(number, sizeof number, "%02X", byte);
        if (!text.empty()) text += ' ';
        text += number;
    }
    return text;
}

// Going through Bytes makes each char unsigned first: a char of -23 prints as E9, not as a
// sign-extended FFFFFFE9.
std::string Hex(const std::string& bytes) { return Hex(Bytes(bytes.begin(), bytes.end())); }

std::string Printable(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        // The backslash is escaped so the text stays unambiguous: a zero byte gives \x00, while
        // those four characters as data give \x5Cx00.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}

std::vector<std::string> Printable(const std::vector<Bytes>& chunks) {
    std::vector<std::string> texts;
    for (const Bytes& chunk : chunks) texts.push_back(Printable(chunk));
    return texts;
}

std::vector<std::string> WritesInHex() {
    std::vector<std::string> writes;
    for (const Bytes& chunk : fake::port.written) writes.push_back(Hex(chunk));
    return writes;
}

std::vector<std::string> PrintableWrites() { return Printable(fake::port.written); }

}  // namespace nivora::test

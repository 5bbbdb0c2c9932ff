// The wire notation, byte sequence by byte sequence, and its bounds.
#include "common/wire_notation.h"

#include <gtest/gtest.h>

#include <string>

namespace nivora {
namespace {

using namespace std::string_literals;

// Turns device bytes into readable notation and compares it with hand-written text, first in ample
// buffers and then in tight ones. Every test reaches the renderer through the two-argument Render,
// whose capacity counts the terminator; the one-argument form derives a capacity from the stated
// bound and passes it on. The buffer starts full of '#', so a zero found at the returned length
// has to come from the renderer.
std::string Render(const std::string& bytes, std::size_t capacity) {
    std::string out(capacity, '#');
    const std::size_t length = RenderWireNotation(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out.data(), capacity);
    EXPECT_LT(length, capacity);
    EXPECT_EQ(out[length], '\0') << "always terminated";
    return out.substr(0, length);
}

// With a buffer as large as the bound promises.
std::string Render(const std::string& bytes) {
    // The extra one is for the terminator, so even an empty input gets a buffer of one.
    return Render(bytes, kWireNotationCharsPerByte * bytes.size() + 1);
}

struct NotationCase {
    const char* name;
    // A std::string because device bytes include zeros; cases holding one use the s suffix, since
    // a plain literal would end at the first zero.
    std::string bytes;
    std::string notation;
};

void PrintTo(const NotationCase& c, std::ostream* os) { *os << c.name; }

class WireNotation : public testing::TestWithParam<NotationCase> {};

TEST_P(WireNotation, ShowsTheBytesAsAPersonReadsThem) {
    EXPECT_EQ(Render(GetParam().bytes), GetParam().notation);
}

// Literals are split after \x01 because a hex escape takes every hex digit that follows: joined to
// 05i it would read as \x0105.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireNotation,
    testing::Values(NotationCase{"Nothing", "", ""},
                    NotationCase{"ResetSequenceOfOpen",
                                 "\x01@\0\x01"
                                 "6B\0"s,
                                 "<reset> <end> <6B> <end>"},
                    NotationCase{"TextWithCommandsAndAMark",
                                 "Hello\x01"
                                 "12i world\x01"
                                 "5s\x01"
                                 "40p\0"s,
                                 "\"Hello\" <mark 12> \" world\" <5s> <40p> <end>"},
                    NotationCase{"DigitsAsSent",
                                 "\x01"
                                 "05i\x01"
                                 "3O"s,
                                 "<mark 05> <3O>"},
                    NotationCase{"QuoteAndBackslashEscapedInText", "say \"hi\" \\ ok"s,
                                 "\"say \\\"hi\\\" \\\\ ok\""},
                    NotationCase{"CancelAndOtherBytes", "\x18\x0d\x19\x7f\xff"s,
                                 "<cancel> <x0d> <x19> <x7f> <xff>"},
                    // A control-A that does not begin a whole command shows as a byte,
                    // and what follows it as what it is.
                    NotationCase{"ControlAWithoutDigits", "\x01x"s, "<x01> \"x\""},
                    NotationCase{"ControlAWithThreeDigits",
                                 "\x01"
                                 "123s"s,
                                 "<x01> \"123s\""},
                    NotationCase{"ControlAWithoutALetter",
                                 "\x01"
                                 "5\0"s,
                                 "<x01> \"5\" <end>"},
                    NotationCase{"ControlAAtTheEnd", "ab\x01"s, "\"ab\" <x01>"}),
    [](const testing::TestParamInfo<NotationCase>& info) { return std::string(info.param.name); });

// The bound holds for the longest tokens there are.
TEST(WireNotationBounds, TheWorstCaseFitsTheStatedSize) {
    EXPECT_EQ(Render(std::string(3, '\x18')), "<cancel> <cancel> <cancel>");
    // Each quote takes two characters once escaped and the run shares one outer pair, so 40 quotes
    // give 2 + 80 = 82.
    const std::string quotes(40, '"');
    const std::string rendered = Render(quotes);
    EXPECT_EQ(rendered.size(), 2 + 2 * quotes.size());
    EXPECT_EQ(rendered.find("..."), std::string::npos);
}

TEST(WireNotationBounds, ATooSmallBufferGetsAsMuchAsFitsThenTheCutMark) {
    const std::string bytes = "Hello there\0\x18"s;
    // Twelve leaves 11 characters before the terminator: 8 of notation, opening quote included,
    // and three dots.
    EXPECT_EQ(Render(bytes, 12), "\"Hello t...");
    EXPECT_EQ(Render(bytes, 4), "...");
    EXPECT_EQ(Render(bytes, 2), ".");
    EXPECT_EQ(Render(bytes, 1), "");
    // Exactly as long as the buffer allows: no cut.
    const std::string whole = "\"Hello there\" <end> <cancel>";
    EXPECT_EQ(Render(bytes, whole.size() + 1), whole);
    // One short of the 29 needed: 24 characters of notation and three dots fit, so a token can be
    // cut in its middle.
    EXPECT_EQ(Render(bytes, whole.size()), "\"Hello there\" <end> <can...");
}

}  // namespace
}  // namespace nivora

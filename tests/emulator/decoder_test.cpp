// The decoder's view of the line: bytes in, packets of text and commands and
// cancels out, whatever way the bytes are cut into reads.
#include "decoder.h"

#include <gtest/gtest.h>

#include "event.h"
#include "protocol.h"

namespace nivora::emulator {
namespace {

// One line per decoder event: {T"text" C:s5 R M"\x01x"} for a packet, X3 for a
// cancel that dropped three bytes of an unfinished packet.
std::string Describe(const std::vector<DecoderEvent>& events) {
    // Cancels and packets share one list, so the text also fixes their order: "abc", a cancel and
    // "def" with its zero give X3 {T"def"}.
    std::string out;
    for (const DecoderEvent& d : events) {
        if (!out.empty()) out += ' ';
        if (d.kind == DecoderEvent::Kind::kCancel) {
            out += "X" + std::to_string(d.droppedBytes);
            continue;
        }
        out += '{';
        bool first = true;
        for (const Segment& s : d.packet.segments) {
            if (!first) out += ' ';
            first = false;
            switch (s.kind) {
                case Segment::Kind::kText: out += "T\"" + Printable(s.text) + "\""; break;
                case Segment::Kind::kCommand:
                    // The std::string comes first so that + appends; a bare literal plus a char
                    // would move a pointer instead.
                    out += std::string("C:") + s.letter + std::to_string(s.value);
                    break;
                case Segment::Kind::kReset: out += "R"; break;
                case Segment::Kind::kMalformed: out += "M\"" + Printable(s.text) + "\""; break;
            }
        }
        out += '}';
    }
    return out;
}

// Starts from a new decoder each time, so no pending bytes carry over from one case to the next.
std::vector<DecoderEvent> FeedWhole(const std::string& bytes) {
    PacketDecoder decoder;
    return decoder.Feed(bytes);
}

// One decoder serves all the pieces, so whatever a read leaves unfinished has to carry over to the
// next. pieceSize must be above zero or the loop never advances; the last piece may be shorter.
std::vector<DecoderEvent> FeedInPieces(const std::string& bytes, std::size_t pieceSize) {
    PacketDecoder decoder;
    std::vector<DecoderEvent> all;
    for (std::size_t i = 0; i < bytes.size(); i += pieceSize) {
        auto some = decoder.Feed(bytes.substr(i, pieceSize));
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

struct DecodeCase {
    const char* name;
    // Holds the zero bytes that end packets, hence the s literals: built from a plain literal, the
    // string would stop at the first zero, and "Hello\0" would lose its terminator.
    std::string bytes;
    const char* expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecoderTable : public ::testing::TestWithParam<DecodeCase> {};

// The decoder must keep its place inside a command between reads. For "ab", control-A, "5s" and
// the zero, six bytes, the loop makes five splits: a cut of 3 falls between control-A and its
// digit, a cut of 4 between digit and letter.
TEST_P(DecoderTable, DecodesTheSameHoweverTheBytesAreSplit) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(Describe(FeedWhole(c.bytes)), c.expected) << "in one read";
    EXPECT_EQ(Describe(FeedInPieces(c.bytes, 1)), c.expected) << "one byte per read";
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
        PacketDecoder decoder;
        auto events = decoder.Feed(c.bytes.substr(0, cut));
        auto rest = decoder.Feed(c.bytes.substr(cut));
        events.insert(events.end(), rest.begin(), rest.end());
        EXPECT_EQ(Describe(events), c.expected) << "split after byte " << cut;
    }
}

using namespace std::string_literals;

// A command is control-A, one or two digits and a letter; control-A and @ alone is a reset. The
// byte that breaks the form goes into the malformed segment and text resumes after it: 123s gives
// the malformed 123 and the text s. Control-A and the zero are the exceptions, as the one opens a
// new command and the other ends the packet. A cancel counts the raw bytes dropped, control-A
// included, so control-A and 4 make X2. Literals break after a hex escape where a hex digit
// follows, which the escape would swallow.
INSTANTIATE_TEST_SUITE_P(
    Emulator, DecoderTable,
    ::testing::Values(DecodeCase{"PlainText", "Hello\0"s, "{T\"Hello\"}"},
                      DecodeCase{"EmptyPacket", "\0"s, "{}"},
                      DecodeCase{"TwoPacketsInOneRead", "a\0b\0"s, "{T\"a\"} {T\"b\"}"},
                      DecodeCase{"TextThenOneDigitCommand",
                                 "ab\x01"
                                 "5s\0"s,
                                 "{T\"ab\" C:s5}"},
                      DecodeCase{"TwoDigitCommand",
                                 "\x01"
                                 "42p\0"s,
                                 "{C:p42}"},
                      DecodeCase{"LeadingZeroCountsForNothing",
                                 "\x01"
                                 "05i\0"s,
                                 "{C:i5}"},
                      DecodeCase{"LetterKeepsItsCase",
                                 "\x01"
                                 "3O\x01"
                                 "3o\0"s,
                                 "{C:O3 C:o3}"},
                      DecodeCase{"FullReset", "\x01@\0"s, "{R}"},
                      DecodeCase{"ModeCommandOfOpen",
                                 "\x01"
                                 "6B\0"s,
                                 "{C:B6}"},
                      DecodeCase{"TextBetweenCommands",
                                 "a\x01"
                                 "1Ob\x01"
                                 "99ic\0"s,
                                 "{T\"a\" C:O1 T\"b\" C:i99 T\"c\"}"},
                      DecodeCase{"NoDigitAfterControlA", "\x01xy\0"s, "{M\"\\x01x\" T\"y\"}"},
                      DecodeCase{"ThirdDigitStandsForTheLetter",
                                 "\x01"
                                 "123s\0"s,
                                 "{M\"\\x01123\" T\"s\"}"},
                      DecodeCase{"NoLetterAfterDigits",
                                 "\x01"
                                 "5!a\0"s,
                                 "{M\"\\x015!\" T\"a\"}"},
                      DecodeCase{"ResetLetterAfterADigit",
                                 "\x01"
                                 "5@\0"s,
                                 "{M\"\\x015@\"}"},
                      DecodeCase{"PacketEndsInsideCommand",
                                 "ab\x01"
                                 "5\0"s,
                                 "{T\"ab\" M\"\\x015\"}"},
                      DecodeCase{"ControlAInsideCommandStartsAnew",
                                 "\x01"
                                 "5\x01"
                                 "3v\0"s,
                                 "{M\"\\x015\" C:v3}"},
                      DecodeCase{"CancelMidPacket",
                                 "abc\x18"
                                 "def\0"s,
                                 "X3 {T\"def\"}"},
                      DecodeCase{"CancelMidCommand",
                                 "\x01"
                                 "4\x18\x01"
                                 "2s\0"s,
                                 "X2 {C:s2}"},
                      DecodeCase{"CancelOnEmptyLine", "\x18"s, "X0"},
                      DecodeCase{"OtherControlBytesAreText",
                                 "a\r\x19"
                                 "b\0"s,
                                 "{T\"a\\x0d\\x19b\"}"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// The three pending bytes raise no event until the zero arrives, and the text then comes out as
// one segment, not one for each read.
TEST(EmulatorDecoder, KeepsAnUnfinishedPacketForTheNextRead) {
    PacketDecoder decoder;
    EXPECT_TRUE(decoder.Feed("Hel").empty());
    EXPECT_EQ(decoder.PendingBytes(), 3u);
    // The length is given because the string would otherwise end before the zero and the packet
    // would stay open.
    EXPECT_EQ(Describe(decoder.Feed(std::string("lo\0", 3))), "{T\"Hello\"}");
    EXPECT_EQ(decoder.PendingBytes(), 0u);
}

// No zero is sent: the packet is closed by its length alone, once it holds kMaxPacketBytes, and
// the 5 bytes beyond it wait as pending.
TEST(EmulatorDecoder, EndsAPacketThatOutgrowsTheDeviceBuffer) {
    PacketDecoder decoder;
    const auto events = decoder.Feed(std::string(kMaxPacketBytes + 5, 'a'));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].packet.raw.size(), kMaxPacketBytes);
    EXPECT_EQ(decoder.PendingBytes(), 5u);
}

}  // namespace
}  // namespace nivora::emulator

// Speak over the fake port. Each case is seen twice: the bytes Speak hands
// to the link, before any rule of the link, and the packets that reach the
// wire after the link's filter, space, repeat and cancel rules.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/byte_text.h"
#include "tests/support/fresh_port.h"
#include "tests/support/handed_bytes.h"

namespace nivora {
namespace {

using namespace std::string_literals;
using test::Hex;
using test::WritesInHex;

// Turns an expected list of raw packets into the form WritesInHex gives for the recorded writes,
// so the two lists compare entry by entry and a mismatch prints readable bytes. The packets must
// be built with the s suffix, since a plain literal converted to std::string would stop at its
// first \0.
std::vector<std::string> InHex(const std::vector<std::string>& packets) {
    std::vector<std::string> hex;
    for (const std::string& packet : packets) hex.push_back(Hex(packet));
    return hex;
}

// Index of a letter in lastCommandValue. Setting bit 0x20 folds capitals onto small letters: 'O'
// is 0x4F, becomes 0x6F, and gives 14, the same as 'o'. The argument has to be a letter; '5' would
// go below zero and wrap to a huge index.
std::size_t Entry(char letter) { return static_cast<std::size_t>((letter | 0x20) - 'a'); }

// Fixture that starts each test on a newly opened port with an empty record of handed bytes. Tests
// read that record through Handed, which limits it to a single Speak.
class SpeakTest : public testing::Test {
protected:
    void SetUp() override { OpenAndForget(); }

    // Kept apart from SetUp so that a test can reopen in the middle of its run.
    void OpenAndForget() {
        test::OpenOnFreshPort();
        // Clearing comes after the open, so nothing recorded while opening can be taken for bytes
        // of a text.
        handed_.Clear();
    }

    // Speaks one text and answers with what was handed to the link.
    std::string Handed(const std::string& text) {
        // Without this, bytes from an earlier Speak or StopSpeech in the same test would lead the
        // answer.
        handed_.Clear();
        // Speak receives a C string, so a \0 inside the text would end it there. A non-zero answer
        // is reported but does not stop the test, which still goes on to compare the bytes.
        EXPECT_EQ(activeInterface->Speak(text.c_str()), 0);
        return Hex(handed_.Bytes());
    }

private:
    // A member, so it exists before SetUp opens the port and lasts through the test body.
    test::HandedBytes handed_;
};

// One text with its expected result at both levels. The name also becomes part of the test's name,
// so it must be unique in the list and made of characters googletest accepts there.
struct SpeakCase {
    const char* name;
    std::string text;
    // Spelled out in full, including each terminator as \0, because the link has not yet swallowed
    // any. A newline in the text shows up here as \0 too.
    std::string handed;
    std::vector<std::string> wire;  // one entry per write, right after Open
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SpeakCase& c, std::ostream* os) { *os << c.name; }

// Each case runs once per TEST_P below, and each run gets its own SetUp, so no recorded command
// value or pending byte passes from one case to another.
class SpeakCases : public SpeakTest, public testing::WithParamInterface<SpeakCase> {};

// Checks the walk over the text alone. For \x01 05ix the leading zero goes, the command gets its
// own terminator and the text gets another: \x01 5i\0 x\0. A text starting with 0x18 hands over
// just that byte, with no terminator.
TEST_P(SpeakCases, HandToTheLink) {
    const SpeakCase& c = GetParam();
    EXPECT_EQ(Handed(c.text), Hex(c.handed));
}

// Checks the same texts after the link's rules. In "one two three" the first space turns into a
// terminator and the second stays, giving "one\0" and "two three\0". For a, 0x18, b the cancel
// discards the waiting a, so the writes are 0x18 and "b\0". An empty list means nothing is
// written, as for the empty text, whose lone terminator would end an empty packet.
TEST_P(SpeakCases, ReachTheWire) {
    const SpeakCase& c = GetParam();
    // Fatal on failure, since the writes of a Speak that did not answer 0 would say little.
    ASSERT_EQ(activeInterface->Speak(c.text.c_str()), 0);
    // Whole lists are compared, so an extra write, or the right bytes split differently, fails as
    // well.
    EXPECT_EQ(WritesInHex(), InHex(c.wire));
}

// Right after Open the last byte sent was the reset sequence's terminator
// and no space has been seen yet.
INSTANTIATE_TEST_SUITE_P(
    Text, SpeakCases,
    testing::Values(SpeakCase{"Empty", ""s, "\0"s, {}},
                    SpeakCase{"NewlineEndsThePacket", "abc\n"s, "abc\0\0"s, {"abc\0"s}},
                    SpeakCase{"LeadingNewlines", "\n\nabc"s, "\0\0abc\0"s, {"abc\0"s}},
                    SpeakCase{"LeadingCancelSilencesOnly",
                              "\x18"
                              "hello"s,
                              "\x18"s,
                              {"\x18"s}},
                    SpeakCase{"CancelInsideIsAPlainByte",
                              "a\x18"
                              "b"s,
                              "a\x18"
                              "b\0"s,
                              {"\x18"s, "b\0"s}},
                    SpeakCase{"FirstSpaceEndsAPacket",
                              "one two three"s,
                              "one two three\0"s,
                              {"one\0"s, "two three\0"s}},
                    SpeakCase{"LeadingSpace", " abc"s, " abc\0"s, {"abc\0"s}},
                    SpeakCase{"RunsOfPeriodsAndCommas", "a..b,,c"s, "a..b,,c\0"s, {"a.b,c\0"s}},
                    SpeakCase{"BytesTheDeviceMustNotSee",
                              "a\x80\xFF\x0B\x7F"
                              "b"s,
                              "a\x80\xFF\x0B\x7F"
                              "b\0"s,
                              {"ab\0"s}},
                    SpeakCase{"CarriageReturnAnd19Pass", "a\r\x19"s, "a\r\x19\0"s, {"a\r\x19\0"s}},
                    SpeakCase{"DigitsWithoutControlAArePlain", "10s"s, "10s\0"s, {"10s\0"s}},
                    SpeakCase{"LeadingZeroIsDropped",
                              "\x01"
                              "05ix"s,
                              "\x01"
                              "5i\0x\0"s,
                              {"\x01"
                               "5i\0"s,
                               "x\0"s}},
                    SpeakCase{"TwoDigitValue",
                              "\x01"
                              "42px"s,
                              "\x01"
                              "42p\0x\0"s,
                              {"\x01"
                               "42p\0"s,
                               "x\0"s}},
                    SpeakCase{"CommandClosesTheTextBeforeIt",
                              "ab\x01"
                              "3vc"s,
                              "ab\x01"
                              "3v\0c\0"s,
                              {"ab\x01"
                               "3v\0"s,
                               "c\0"s}},
                    SpeakCase{"CasesShareAnEntry",
                              "\x01"
                              "3Oa\x01"
                              "3ob"s,
                              "\x01"
                              "3O\0ab\0"s,
                              {"\x01"
                               "3O\0"s,
                               "ab\0"s}},
                    SpeakCase{"SmallSIsNeverSuppressed",
                              "\x01"
                              "5sa\x01"
                              "5sb"s,
                              "\x01"
                              "5s\0a\x01"
                              "5s\0b\0"s,
                              {"\x01"
                               "5s\0"s,
                               "a\x01"
                               "5s\0"s,
                               "b\0"s}},
                    SpeakCase{"CapitalSIsSuppressed",
                              "\x01"
                              "5Sa\x01"
                              "5Sb"s,
                              "\x01"
                              "5S\0ab\0"s,
                              {"\x01"
                               "5S\0"s,
                               "ab\0"s}},
                    SpeakCase{"SmallIIsNeverSuppressed",
                              "\x01"
                              "7ia\x01"
                              "7ib"s,
                              "\x01"
                              "7i\0a\x01"
                              "7i\0b\0"s,
                              {"\x01"
                               "7i\0"s,
                               "a\x01"
                               "7i\0"s,
                               "b\0"s}},
                    SpeakCase{"CapitalISharesTheIndexEntry",
                              "\x01"
                              "7ia\x01"
                              "7Ib"s,
                              "\x01"
                              "7i\0ab\0"s,
                              {"\x01"
                               "7i\0"s,
                               "ab\0"s}},
                    SpeakCase{"LetterEdges",
                              "\x01"
                              "1A\x01"
                              "2Z\x01"
                              "3a\x01"
                              "4zx"s,
                              "\x01"
                              "1A\0\x01"
                              "2Z\0\x01"
                              "3a\0\x01"
                              "4z\0x\0"s,
                              {"\x01"
                               "1A\0"s,
                               "\x01"
                               "2Z\0"s,
                               "\x01"
                               "3a\0"s,
                               "\x01"
                               "4z\0"s,
                               "x\0"s}},
                    SpeakCase{"NoDigitDropsTwoBytes",
                              "\x01"
                              "xyz"s,
                              "yz\0"s,
                              {"yz\0"s}},
                    SpeakCase{"ControlAAfterControlA",
                              "\x01\x01"
                              "5sx"s,
                              "5sx\0"s,
                              {"5sx\0"s}},
                    SpeakCase{"ThirdDigitStandsForTheLetter",
                              "\x01"
                              "123s"s,
                              "s\0"s,
                              {"s\0"s}},
                    SpeakCase{"NotALetter",
                              "\x01"
                              "5!a"s,
                              "a\0"s,
                              {"a\0"s}},
                    SpeakCase{"NeighboursOfLettersAndDigits",
                              "\x01"
                              "5@a\x01"
                              "5[b\x01"
                              "5`c\x01"
                              "5{d\x01/e\x01:f"s,
                              "abcdef\0"s,
                              {"abcdef\0"s}},
                    SpeakCase{"HighBytesAreNeitherDigitsNorLetters",
                              "\x01\xB5"
                              "x\x01"
                              "5\xE9"
                              "y"s,
                              "xy\0"s,
                              {"xy\0"s}},
                    SpeakCase{"NewlineInsideAMalformedCommand",
                              "\x01"
                              "5\na"s,
                              "a\0"s,
                              {"a\0"s}},
                    SpeakCase{"EndsRightAfterControlA", "ab\x01"s, "ab\0"s, {"ab\0"s}},
                    SpeakCase{"EndsAfterTheFirstDigit",
                              "ab\x01"
                              "5"s,
                              "ab\0"s,
                              {"ab\0"s}},
                    SpeakCase{"EndsAfterTheSecondDigit",
                              "ab\x01"
                              "55"s,
                              "ab\0"s,
                              {"ab\0"s}},
                    SpeakCase{"CommandIsTheWholeText",
                              "\x01"
                              "5s"s,
                              "\x01"
                              "5s\0\0"s,
                              {"\x01"
                               "5s\0"s}},
                    SpeakCase{"EndsWithACompleteCommand",
                              "ab\x01"
                              "05i"s,
                              "ab\x01"
                              "5i\0\0"s,
                              {"ab\x01"
                               "5i\0"s}},
                    SpeakCase{"EndsWithNewline", "ab\n"s, "ab\0\0"s, {"ab\0"s}}),
    [](const testing::TestParamInfo<SpeakCase>& info) { return info.param.name; });

TEST_F(SpeakTest, RecordsTheValueOfEachCommandSent) {
    // The literal is broken after \x01 because a hex escape takes in every hex digit that follows;
    // "\x0142" would be one escape, not control-A and 42.
    ASSERT_EQ(activeInterface->Speak("\x01"
                                     "42px\x01"
                                     "7Oy"),
              0);
    EXPECT_EQ(lastCommandValue[Entry('p')], 42);
    // Sent as a capital O, found under the small letter, because both cases share one entry.
    EXPECT_EQ(lastCommandValue[Entry('o')], 7);
    // -1 marks a letter with no value sent since Open; it lies outside the 0 to 99 that two digits
    // can spell.
    EXPECT_EQ(lastCommandValue[Entry('s')], -1);
}

// A command whose letter ends the text is acted on like any other.
TEST_F(SpeakTest, ACommandEndingTheTextIsRecordedAndSuppressesItsRepeat) {
    // Two terminators are handed over: the first closes the command, the second ends the text.
    EXPECT_EQ(Handed("\x01"
                     "42p"),
              Hex("\x01"
                  "42p\0\0"s));
    EXPECT_EQ(lastCommandValue[Entry('p')], 42);
    // The value matches the recorded 42, so the whole command disappears, its terminator included,
    // and x is all that remains.
    EXPECT_EQ(Handed("\x01"
                     "42px"),
              Hex("x\0"s));
}

TEST_F(SpeakTest, AnUnfinishedCommandIsNotRecorded) {
    // The text stops where the letter should be, so there is no entry the 42 could belong to.
    ASSERT_EQ(activeInterface->Speak("a\x01"
                                     "42"),
              0);
    EXPECT_EQ(lastCommandValue[Entry('p')], -1);
    // Had the unfinished 42 been recorded under p, this command would count as a repeat and just
    // "x\0" would be handed over.
    EXPECT_EQ(Handed("\x01"
                     "42px"),
              Hex("\x01"
                  "42p\0x\0"s));
}

TEST_F(SpeakTest, NothingCarriesOverFromOneTextToTheNext) {
    ASSERT_EQ(activeInterface->Speak("a\x01"), 0);
    // A control-A remembered from the previous text would turn 5s into a command; here both are
    // plain characters to be spoken.
    EXPECT_EQ(Handed("5sx"), Hex("5sx\0"s));
}

// The repeat test compares with the last value sent, not the last received.
TEST_F(SpeakTest, RepeatsAreSuppressedAcrossTexts) {
    EXPECT_EQ(Handed("\x01"
                     "3Oa"),
              Hex("\x01"
                  "3O\0a\0"s));
    EXPECT_EQ(Handed("\x01"
                     "3Ob"),
              Hex("b\0"s));
    // A different value passes and replaces the 3 on record.
    EXPECT_EQ(Handed("\x01"
                     "4Oc"),
              Hex("\x01"
                  "4O\0c\0"s));
    // The 3 is sent again although it went out before, because the latest value is now 4. The
    // comparison is by number, so 03 is handed over as 3.
    EXPECT_EQ(Handed("\x01"
                     "03Od"),
              Hex("\x01"
                  "3O\0d\0"s));
}

TEST_F(SpeakTest, StopSpeechKeepsSuppressingRepeatsOfAllButSmallIAndS) {
    // Two letters whose repeats are suppressed, O and P, mixed with the two that are exempt, s and
    // i.
    const std::string text =
        "\x01"
        "3O\x01"
        "5s\x01"
        "7i\x01"
        "2Pa";
    ASSERT_EQ(activeInterface->Speak(text.c_str()), 0);
    ASSERT_EQ(activeInterface->StopSpeech(), 0);
    // 3O and 2P are missing, which shows that their entries survived the stop; clearing the table
    // in StopSpeech would bring all four commands back.
    EXPECT_EQ(Handed(text), Hex("\x01"
                                "5s\0\x01"
                                "7i\0a\0"s));
}

TEST_F(SpeakTest, ANewOpenForgetsTheValuesSent) {
    const std::string text =
        "\x01"
        "3O\x01"
        "2Pa";
    ASSERT_EQ(activeInterface->Speak(text.c_str()), 0);
    // Replaces the StopSpeech of the test above. Without it the second Speak would hand over just
    // "a\0", as both values would still match.
    OpenAndForget();
    EXPECT_EQ(Handed(text), Hex("\x01"
                                "3O\0\x01"
                                "2P\0a\0"s));
}

TEST_F(SpeakTest, WithThePortClosedTheWalkStillRecordsCommands) {
    ASSERT_EQ(activeInterface->Close(), 0);
    // Drops the calls made by opening and closing, so that the check at the end sees those made by
    // Speak alone.
    fake::port.calls.clear();
    // The bytes still go to the link, and Speak still answers 0; being closed shows up at the
    // port, not in the walk.
    EXPECT_EQ(Handed("\x01"
                     "3vx"),
              Hex("\x01"
                  "3v\0x\0"s));
    EXPECT_EQ(lastCommandValue[Entry('v')], 3);
    EXPECT_TRUE(fake::port.calls.empty());
}

// After a stop the first space ends a packet again, and a terminator that
// would only end an empty packet is swallowed.
TEST_F(SpeakTest, AfterStopSpeechTheSpaceAndCancelRulesStartAgain) {
    ASSERT_EQ(activeInterface->Speak("a b c"), 0);
    ASSERT_EQ(activeInterface->StopSpeech(), 0);
    ASSERT_EQ(activeInterface->Speak("\nd e f"), 0);
    // The stop adds the 0x18 between the two texts. The newline that opens the second text becomes
    // a terminator with nothing before it, so no write appears for it, and the space after d
    // splits the packet as the one after a did.
    EXPECT_EQ(WritesInHex(), InHex({"a\0"s, "b c\0"s, "\x18"s, "d\0"s, "e f\0"s}));
}

// Joins the driver's own command texts with plain words and speaks them in one call, so the
// formatters and the walk are checked against each other.
TEST_F(SpeakTest, TheHostsUtteranceBuiltFromTheFormatters) {
    std::string text = activeInterface->MakeVoiceCommand("kit");
    text += activeInterface->MakeSpeedCommand(7);
    text += "Hello";
    // 105 does not fit in the two digits a command may carry; it reaches the wire as 5, the
    // remainder after 100.
    text += activeInterface->MakeIndexCommand(105);
    text += " world";
    text += activeInterface->GetFlushText();
    ASSERT_EQ(activeInterface->Speak(text.c_str()), 0);
    // The index command travels in the packet of the word before it, behind Hello. The space
    // before world follows that command's terminator and would end an empty packet, so it leaves
    // no trace, and the flush text leaves no packet of its own.
    EXPECT_EQ(WritesInHex(), InHex({"\x01"
                                    "5O\0"s,
                                    "\x01"
                                    "7s\0"s,
                                    "Hello\x01"
                                    "5i\0"s,
                                    "world\0"s}));
}

}  // namespace
}  // namespace nivora

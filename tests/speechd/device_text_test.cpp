// SSML and UTF-8 in, what the device is handed out: tags, entities, marks,
// accents and typography, punctuation, spelling and capitals as the settings
// ask, names for keys and lone symbols, and no byte that the device would
// act on.
#include "device_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "protocol.h"

namespace nivora::speechd {
namespace {

// Items as one line: text as it is, marks as [name], separated by '|'.
std::string Render(const std::vector<SpokenItem>& items) {
    std::string out;
    for (const SpokenItem& item : items) {
        // A separator goes in only between items, so two neighbouring text items would show as
        // "a|b". A case that expects "ab" therefore also proves that the text came out as one
        // item. An empty list and a single empty text both give "".
        if (!out.empty()) out += '|';
        out += item.kind == SpokenItem::Kind::kMark ? "[" + item.value + "]" : item.value;
    }
    return out;
}

// One row of the SSML table. The name becomes part of the test's name, so gtest wants it unique
// and made of letters, digits and underscores only. The expected items are in the form that Render
// gives.
struct SsmlCase {
    const char* name;
    std::string ssml;
    std::string items;
};

// gtest finds this through argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const SsmlCase& c, std::ostream* out) { *out << c.name; }

class SsmlTest : public ::testing::TestWithParam<SsmlCase> {};

TEST_P(SsmlTest, BecomesDeviceTextAndMarks) {
    EXPECT_EQ(Render(SpokenItemsOfSsml(GetParam().ssml)), GetParam().items);
}

// Some literals are split because a hex escape takes in every hex digit after it: "\x01" next to
// "5" would be read as one escape. The rows also fix the spacing: what cannot be said becomes a
// space, runs of spaces become one, and those at the ends go, so two spaces on either side of a
// mark leave just "[only]". Numeric entities may be decimal or hex with either x: 65, 0x42 and
// 0x43 give ABC. One that names a control character or a surrogate, such as &#24; or &#xD800;,
// ends as a space too.
INSTANTIATE_TEST_SUITE_P(
    Messages, SsmlTest,
    ::testing::Values(
        SsmlCase{
            "TheDaemonsOwnMarks",
            R"(<speak>Hello world.<mark name="__spd_0"/> Second!<mark name="__spd_1"/> Third?</speak>)",
            "Hello world.|[__spd_0]|Second!|[__spd_1]|Third?"},
        SsmlCase{"EntitiesNamedAndNumeric",
                 "<speak>a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#65;&#x42;&#X43;</speak>",
                 "a & b <c> \"d\" 'e' ABC"},
        SsmlCase{"NotAnEntityStaysText", "<speak>AT&T &nbsp; &#; &#xZZ; a&b</speak>",
                 "AT&T &nbsp; &#; &#xZZ; a&b"},
        SsmlCase{"MarkNamesDecodedAndQuotedEitherWay",
                 R"(<speak>x<mark name='one &amp; two'/>y<mark  name = "3" ></mark>z</speak>)",
                 "x|[one & two]|y|[3]|z"},
        SsmlCase{"MarksBackToBackAndAtTheEnds",
                 R"(<speak><mark name="a"/><mark name="b"/>text<mark name="c"/></speak>)",
                 "[a]|[b]|text|[c]"},
        SsmlCase{"MarkWithoutANameIsDropped", R"(<speak>a<mark/>b</speak>)", "ab"},
        SsmlCase{"MarkupInsideAWordKeepsItWhole",
                 "<speak>Hel<emphasis level=\"strong\">lo</emphasis> <prosody "
                 "rate=\"x\">there</prosody></speak>",
                 "Hello there"},
        SsmlCase{"BreaksAndParagraphsSeparateWords",
                 "<speak><p>one</p><p>two<break time=\"1s\"/>three</p><s>four</s></speak>",
                 "one two three four"},
        SsmlCase{
            "CommentsInstructionsAndCdata",
            "<?xml version=\"1.0\"?><!DOCTYPE speak><speak>a<!-- hidden <mark name=\"x\"/> -->b"
            "<![CDATA[ <c> & d ]]></speak>",
            "ab <c> & d"},
        SsmlCase{"AttributeWithAnAngleBracket", "<speak>a<say-as x=\"1>2\">b</say-as></speak>",
                 "ab"},
        SsmlCase{"ALoneAngleBracketIsText", "<speak>1 < 2", "1 < 2"},
        // A '>' in quotes ends no tag; a '<' inside the quotes of one that
        // found no end may still open one.
        SsmlCase{"AngleBracketsBeforeAQuotedEnd", "<speak>a<<\"b>", "a<<\"b>"},
        SsmlCase{"EachQuoteKindLeftOpen", "<speak><\"<'<x", "<\"<'<x"},
        SsmlCase{"ATagInsideTheQuotesOfOneLeftOpen", "<speak>a<\"<b>\"c", "a<\"\"c"},
        SsmlCase{"AccentedLettersBecomeTheirBaseLetters",
                 "<speak>Café naïve Straße Łódź Ærø Œuvre ǆ Việt</speak>",
                 "Cafe naive Strasse Lodz AEro OEuvre dz Viet"},
        SsmlCase{"CombiningAccentsAreDropped",
                 "<speak>Cafe\xCC\x81 ne\xCC\x81"
                 "e</speak>",
                 "Cafe nee"},
        SsmlCase{"TypographyBecomesAscii",
                 "<speak>\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x98x\xE2\x80\x99 a\xE2\x80\x94"
                 "b \xE2\x80\x93 c\xE2\x80\xA6 \xC2\xAB"
                 "d\xC2\xBB</speak>",
                 "\"Hi\" 'x' a-b - c... \"d\""},
        SsmlCase{"InvisibleCharactersLeaveWordsWhole",
                 "<speak>in\xC2\xADvis\xE2\x80\x8Bible \xEF\xBB\xBFword</speak>", "invisible word"},
        SsmlCase{"OtherScriptsBecomeSpacesAndSymbolsTheirNames",
                 "<speak>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 world \xE2\x82\xAC"
                 "5 \xF0\x9F\x98\x80!</speak>",
                 "world euro 5 !"},
        SsmlCase{"ControlBytesNeverReachTheDevice",
                 "<speak>a\x01"
                 "5sb\x18"
                 "c\td\ne&#1;f&#24;g&#0;h&#xD800;i</speak>",
                 "a 5sb c d e f g h i"},
        SsmlCase{"InvalidUtf8IsASpace",
                 "<speak>a\xFF"
                 "b\xC3(c\xE2\x82</speak>",
                 "a b (c"},
        SsmlCase{"NothingToSay", "<speak>  <mark name=\"only\"/>  </speak>", "[only]"},
        SsmlCase{"Empty", "<speak></speak>", ""}),
    [](const ::testing::TestParamInfo<SsmlCase>& info) { return info.param.name; });

// The settings as the daemon sends them.
SpeechSettings Speech(const std::string& punctuation, const std::string& spelling,
                      const std::string& capitals) {
    SpeechSettings speech;
    // All three arguments are strings, so swapped ones still compile; the order is punctuation,
    // spelling, capitals. The other settings keep their defaults.
    speech.punctuationMode = punctuation;
    speech.spellingMode = spelling;
    speech.capitalLetters = capitals;
    return speech;
}

// The kind decides how the text is read: kText rows hold SSML, while kCharacter and kKey rows hold
// the bare character or key name.
struct SettingsCase {
    const char* name;
    MessageKind kind;
    SpeechSettings speech;
    std::string text;
    std::string said;  // pitch marks shown as < and >
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class SettingsTextTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTextTest, IsSaidAsTheSettingsAsk) {
    std::string said =
        Render(SpokenItemsOfMessage(GetParam().kind, GetParam().text, GetParam().speech));
    // The pitch marks are single characters that would not show in a failure message. Swapping
    // them for two different visible ones lets a row check their place and order, as in "shift
    // <A>", where only the letter is raised. Expected text must hold no angle bracket of its own,
    // as it would look the same.
    std::replace(said.begin(), said.end(), kRaisePitch, '<');
    std::replace(said.begin(), said.end(), kRestorePitch, '>');
    EXPECT_EQ(said, GetParam().said);
}

// One sentence for all four punctuation modes, so that their rows differ only by the mode. 8364 is
// 0x20AC, the euro sign, which has no ASCII form.
const std::string kSentence = "<speak>Hi, it's 5$ (or 4&#8364;) - \"ok\"? A+B.</speak>";

// The euro is named even with "none", since the device could not be given the sign, while "5$"
// stays as it is. "some" adds dollar and plus, "most" adds brackets, quotes and the dash, and
// "all" adds comma, apostrophe, question mark and full stop. Where a mark makes a pause, the mark
// itself follows its name, as in "comma,". When spelling, a space between characters is said, but
// the line end and indent after the mark are not. Capitals are marked in single characters, keys
// and spelled text; "Hello World" as running text stays unmarked even with "spell".
INSTANTIATE_TEST_SUITE_P(
    PunctuationSpellingCapitals, SettingsTextTest,
    ::testing::Values(
        SettingsCase{"PunctuationNoneLeavesItToTheDevice", MessageKind::kText,
                     Speech("none", "off", "none"), kSentence,
                     "Hi, it's 5$ (or 4 euro ) - \"ok\"? A+B."},
        SettingsCase{"PunctuationSomeNamesSymbols", MessageKind::kText,
                     Speech("some", "off", "none"), kSentence,
                     "Hi, it's 5 dollar (or 4 euro ) - \"ok\"? A plus B."},
        SettingsCase{"PunctuationMostNamesBracketsQuotesAndDashes", MessageKind::kText,
                     Speech("most", "off", "none"), kSentence,
                     "Hi, it's 5 dollar left paren or 4 euro right paren dash quote ok quote ? A "
                     "plus B."},
        SettingsCase{"PunctuationAllNamesEveryMarkAndKeepsItsPause", MessageKind::kText,
                     Speech("all", "off", "none"), kSentence,
                     "Hi comma, it apostrophe s 5 dollar left paren or 4 euro right paren dash "
                     "quote ok quote question? A plus B dot."},
        SettingsCase{"SpellingSaysEachCharacterByName", MessageKind::kText,
                     Speech("none", "on", "none"), "<speak>Ab, c<mark name=\"m\"/>\n  d</speak>",
                     "A b comma space c|[m]|d"},
        SettingsCase{"SpellingWithCapitalsSpelled", MessageKind::kText,
                     Speech("none", "on", "spell"), "<speak>aB \xC3\x89</speak>",
                     "a capital B space capital E"},
        SettingsCase{"CapitalCharacterSpelled", MessageKind::kCharacter,
                     Speech("none", "off", "spell"), "A", "capital A"},
        SettingsCase{"CapitalCharacterAtARaisedPitch", MessageKind::kCharacter,
                     Speech("none", "off", "icon"), "A", "<A>"},
        SettingsCase{"SmallLetterIsJustTheLetter", MessageKind::kCharacter,
                     Speech("none", "off", "icon"), "a", "a"},
        SettingsCase{"CapitalsUnmarkedWhenOff", MessageKind::kCharacter,
                     Speech("none", "off", "none"), "A", "A"},
        SettingsCase{"CapitalKeyAtARaisedPitch", MessageKind::kKey, Speech("none", "off", "icon"),
                     "shift_A", "shift <A>"},
        SettingsCase{"RunningTextKeepsItsCapitals", MessageKind::kText,
                     Speech("none", "off", "spell"), "<speak>Hello World</speak>", "Hello World"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

struct SingleCase {
    const char* name;
    MessageKind kind;
    std::string text;
    std::string said;
};

void PrintTo(const SingleCase& c, std::ostream* out) { *out << c.name; }

class SingleItemTest : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleItemTest, IsSaidByName) {
    // The settings are left as constructed, so these names come without the client having set a
    // mode.
    EXPECT_EQ(Render(SpokenItemsOfMessage(GetParam().kind, GetParam().text, SpeechSettings{})),
              GetParam().said);
}

// In key names '_' joins modifiers to the key and "kp-" is a prefix, so in "kp--" the second
// hyphen is the key itself: keypad minus. In "num-lock" the hyphen only parts two words. A
// character said alone must give some word even where running text drops it or makes it a space:
// the soft hyphen gets its name, and the bytes D0 96 decode to 0x416, said as "character 1046".
INSTANTIATE_TEST_SUITE_P(
    CharactersKeysIcons, SingleItemTest,
    ::testing::Values(
        SingleCase{"Letter", MessageKind::kCharacter, "a", "a"},
        SingleCase{"Space", MessageKind::kCharacter, " ", "space"},
        SingleCase{"Comma", MessageKind::kCharacter, ",", "comma"},
        SingleCase{"AngleBracketIsNoMarkup", MessageKind::kCharacter, "<", "less than"},
        SingleCase{"AccentedLetter", MessageKind::kCharacter, "\xC3\xA9", "e"},
        SingleCase{"TypographicQuote", MessageKind::kCharacter, "\xE2\x80\x9C", "quote"},
        SingleCase{"CurrencySymbol", MessageKind::kCharacter, "\xE2\x82\xAC", "euro"},
        SingleCase{"CharacterWithoutAFormByItsNumber", MessageKind::kCharacter, "\xD0\x96",
                   "character 1046"},
        SingleCase{"InvisibleCharacterByName", MessageKind::kCharacter, "\xC2\xAD", "soft hyphen"},
        SingleCase{"NamedKey", MessageKind::kKey, "space", "space"},
        SingleCase{"KeyWithModifier", MessageKind::kKey, "shift_a", "shift a"},
        SingleCase{"KeyWithModifiers", MessageKind::kKey, "control_alt_delete",
                   "control alt delete"},
        SingleCase{"KeypadKey", MessageKind::kKey, "kp-enter", "keypad enter"},
        SingleCase{"KeypadMinus", MessageKind::kKey, "kp--", "keypad minus"},
        SingleCase{"KeypadMultiplyWithAModifier", MessageKind::kKey, "control_kp-*",
                   "control keypad multiply"},
        SingleCase{"KeypadDigit", MessageKind::kKey, "kp-7", "keypad 7"},
        SingleCase{"KeyWithAHyphen", MessageKind::kKey, "num-lock", "num lock"},
        SingleCase{"KeyThatIsASymbol", MessageKind::kKey, "control_.", "control dot"},
        SingleCase{"KeyThatIsOneCharacter", MessageKind::kKey, "?", "question"},
        SingleCase{"SoundIcon", MessageKind::kSoundIcon, "message-new_mail", "message new mail"}),
    [](const ::testing::TestParamInfo<SingleCase>& info) { return info.param.name; });

// Encodes without checking: surrogates come out as three bytes that are not valid UTF-8, which the
// sweep over all code points uses as input too. The value must be at most 0x10FFFF.
std::string Utf8Of(std::uint32_t cp) {
    // The count constructor keeps code point 0 as a string of one NUL byte; built from a C string
    // it would be empty.
    if (cp < 0x80) return std::string(1, static_cast<char>(cp));
    if (cp < 0x800) {
        // Two bytes carry 5 and 6 bits: 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, which is C3 A9.
        return {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: 0x20AC gives E2 82 AC.
        return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                static_cast<char>(0x80 | (cp & 0x3F))};
    }
    // Four bytes carry 3, 6, 6 and 6 bits: 0x1F600 gives F0 9F 98 80.
    return {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
}

// Every Latin-1 symbol has a name of its own when said alone, as CHAR or KEY.
TEST(DeviceTextTest, EveryLatin1SymbolIsSaidByName) {
    // The range ends at 0xBF because the accented letters begin at 0xC0, and those are said as
    // their base letters.
    for (std::uint32_t cp = 0xA0; cp <= 0xBF; ++cp) {
        const std::string said = KeyToSay(Utf8Of(cp));
        // Searching backwards from position 0 matches only at the start, so this rejects the
        // fallback of the form "character 1046".
        EXPECT_TRUE(!said.empty() && said.rfind("character ", 0) != 0)
            << std::hex << cp << " said as \"" << said << "\"";
    }
}

// The device takes 0x00, 0x01, 0x18 and line ends as packet ends, commands
// and cancels: whatever a client sends, only printable ASCII may come out.
TEST(DeviceTextTest, OnlyPrintableAsciiComesOutOfAnyCharacterOrByte) {
    // Empty text passes, since a character may be dropped altogether. Tab and line ends fail with
    // the other control characters below 0x20, and DEL, 0x7F, fails at the upper end.
    auto printable = [](const std::string& text) {
        for (unsigned char c : text) {
            if (c < 0x20 || c > 0x7E) return false;
        }
        return true;
    };
    // Over a million values are tried, so ASSERT stops at the first bad one instead of reporting
    // each.
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const std::string utf8 = Utf8Of(cp);
        ASSERT_TRUE(printable(ToDeviceText(utf8))) << "code point " << std::hex << cp;
    }
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int byte = 0; byte < 256; ++byte) {
        // The 0x80 behind each byte is a UTF-8 continuation byte. After C2 it completes a
        // character, after E2 it leaves one cut short, and after an ASCII byte it stands alone, so
        // valid, truncated and stray input are all tried.
        ASSERT_TRUE(printable(ToDeviceText(std::string(1, static_cast<char>(byte)) + "\x80")))
            << "byte " << byte;
    }
}

}  // namespace
}  // namespace nivora::speechd

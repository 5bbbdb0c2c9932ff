// SSML and UTF-8 in, what the device is handed out: tags, entities, marks,
// accents and typography, and no byte that the device would act on.
#include "device_text.h"

#include <gtest/gtest.h>

#include <ostream>

#include "protocol.h"

namespace nivora::speechd {
namespace {

// Items as one line: text as it is, marks as [name], separated by '|'.
std::string Render(const std::vector<SpokenItem>& items) {
    std::string out;
    for (const SpokenItem& item : items) {
        if (!out.empty()) out += '|';
        out += item.kind == SpokenItem::Kind::kMark ? "[" + item.value + "]" : item.value;
    }
    return out;
}

struct SsmlCase {
    const char* name;
    std::string ssml;
    std::string items;
};

void PrintTo(const SsmlCase& c, std::ostream* out) { *out << c.name; }

class SsmlTest : public ::testing::TestWithParam<SsmlCase> {};

TEST_P(SsmlTest, BecomesDeviceTextAndMarks) {
    EXPECT_EQ(Render(SpokenItemsOfSsml(GetParam().ssml)), GetParam().items);
}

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
        SsmlCase{"OtherScriptsAndSymbolsBecomeSpacesNotLostWords",
                 "<speak>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 world \xE2\x82\xAC"
                 "5 \xF0\x9F\x98\x80!</speak>",
                 "world 5 !"},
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

struct SingleCase {
    const char* name;
    MessageKind kind;
    std::string text;
    std::string said;
};

void PrintTo(const SingleCase& c, std::ostream* out) { *out << c.name; }

class SingleItemTest : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleItemTest, IsSaidByName) {
    EXPECT_EQ(Render(SpokenItemsOfMessage(GetParam().kind, GetParam().text)), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(
    CharactersKeysIcons, SingleItemTest,
    ::testing::Values(
        SingleCase{"Letter", MessageKind::kCharacter, "a", "a"},
        SingleCase{"Space", MessageKind::kCharacter, " ", "space"},
        SingleCase{"Comma", MessageKind::kCharacter, ",", "comma"},
        SingleCase{"AngleBracketIsNoMarkup", MessageKind::kCharacter, "<", "less than"},
        SingleCase{"AccentedLetter", MessageKind::kCharacter, "\xC3\xA9", "e"},
        SingleCase{"TypographicQuote", MessageKind::kCharacter, "\xE2\x80\x9C", "quote"},
        SingleCase{"UnsayableCharacter", MessageKind::kCharacter, "\xE2\x82\xAC", ""},
        SingleCase{"NamedKey", MessageKind::kKey, "space", "space"},
        SingleCase{"KeyWithModifier", MessageKind::kKey, "shift_a", "shift a"},
        SingleCase{"KeyWithModifiers", MessageKind::kKey, "control_alt_delete",
                   "control alt delete"},
        SingleCase{"KeyWithAHyphen", MessageKind::kKey, "kp-enter", "kp enter"},
        SingleCase{"KeyThatIsASymbol", MessageKind::kKey, "control_.", "control dot"},
        SingleCase{"KeyThatIsOneCharacter", MessageKind::kKey, "?", "question"},
        SingleCase{"SoundIcon", MessageKind::kSoundIcon, "message-new_mail", "message new mail"}),
    [](const ::testing::TestParamInfo<SingleCase>& info) { return info.param.name; });

// The device takes 0x00, 0x01, 0x18 and line ends as packet ends, commands
// and cancels: whatever a client sends, only printable ASCII may come out.
TEST(DeviceTextTest, OnlyPrintableAsciiComesOutOfAnyCharacterOrByte) {
    auto printable = [](const std::string& text) {
        for (unsigned char c : text) {
            if (c < 0x20 || c > 0x7E) return false;
        }
        return true;
    };
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        std::string utf8;
        if (cp < 0x80) {
            utf8 = std::string(1, static_cast<char>(cp));
        } else if (cp < 0x800) {
            utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        } else if (cp < 0x10000) {
            utf8 = {static_cast<char>(0xE0 | (cp >> 12)),
                    static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
            utf8 = {static_cast<char>(0xF0 | (cp >> 18)),
                    static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        }
        ASSERT_TRUE(printable(ToDeviceText(utf8))) << "code point " << std::hex << cp;
    }
    for (int byte = 0; byte < 256; ++byte) {
        ASSERT_TRUE(printable(ToDeviceText(std::string(1, static_cast<char>(byte)) + "\x80")))
            << "byte " << byte;
    }
}

}  // namespace
}  // namespace nivora::speechd

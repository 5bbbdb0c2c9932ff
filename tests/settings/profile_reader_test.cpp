// The native profile reader on its own, without Wine: the answers the
// Windows profile functions give for the same files (the differential test
// under Wine checks the same ground over the case files in ini_cases/).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/settings/temp_ini.h"

namespace nivora {
namespace {

using test::TempIni;
using namespace std::string_literals;

constexpr std::uint32_t kDefault = 77;
constexpr std::uint32_t kTextCapacity = 128;

// One key read on its own.
std::uint32_t ReadNumber(const char* section, const char* key, std::uint32_t defaultValue,
                         const std::string& path) {
    auto query = platform::NumberQuery(section, key, defaultValue);
    platform::ProfileRead(path.c_str(), &query, 1);
    return query.number;
}

// One text read on its own; `text` holds the default going in.
void ReadText(const char* section, const char* key, char* text, std::uint32_t capacity,
              const std::string& path) {
    auto query = platform::TextQuery(section, key, text, capacity);
    platform::ProfileRead(path.c_str(), &query, 1);
}

struct NumberCase {
    const char* name;
    std::string value;  // what follows "Key=" in [S]
    std::uint32_t expected;
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }

class NumberSyntax : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberSyntax, ParsesAsTheWindowsReader) {
    TempIni files;
    const auto path = files.Write("n.ini", "[S]\nKey=" + GetParam().value + "\n");
    EXPECT_EQ(ReadNumber("S", "Key", kDefault, path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, NumberSyntax,
    ::testing::Values(
        NumberCase{"Plain", "12", 12}, NumberCase{"Plus", "+12", 12},
        NumberCase{"MinusWraps", "-12", 0xFFFFFFF4u}, NumberCase{"BlankAfterSign", "- 12", 0},
        NumberCase{"TwoSigns", "+-1", 0}, NumberCase{"Hex", "0x1f", 31},
        NumberCase{"UpperCaseXIsNotHex", "0X1f", 0},
        NumberCase{"NegativeHex", "-0x10", 0xFFFFFFF0u}, NumberCase{"Binary", "0b102", 2},
        NumberCase{"Octal", "0o19", 1}, NumberCase{"LeadingZeroIsDecimal", "012", 12},
        NumberCase{"PrefixAlone", "0x", 0}, NumberCase{"JunkAfterDigits", "12abc", 12},
        NumberCase{"Exponent", "1e3", 1}, NumberCase{"OnlyJunk", "abc", 0},
        NumberCase{"EmptyGivesDefault", "", kDefault},
        NumberCase{"EmptyQuotesGiveDefault", "\"\"", kDefault}, NumberCase{"Quoted", "\"12\"", 12},
        NumberCase{"SingleQuoted", "'12'", 12}, NumberCase{"OpeningQuoteOnly", "\"12", 0},
        NumberCase{"Largest", "4294967295", 0xFFFFFFFFu},
        NumberCase{"OverflowWraps", "99999999999", 1215752191u},
        NumberCase{"ControlByteSkipped",
                   "\x01"
                   "12",
                   12},
        NumberCase{"NoBreakSpaceIsNotBlank",
                   "\xa0"
                   "12",
                   0},
        // Only the first 29 characters are parsed.
        NumberCase{"DigitsPast29Ignored", std::string(29, '0') + "42", 0},
        NumberCase{"QuotedTo29", "\"" + std::string(27, '0') + "42\"", 4},
        NumberCase{"QuotedShortEnough", "\"" + std::string(26, '0') + "42\"", 42}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    std::string file;
    std::string expected;  // VoiceName in [DefaultValues], default "Paul"
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class TextLookup : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextLookup, AnswersAsTheWindowsReader) {
    TempIni files;
    const auto path = files.Write("t.ini", GetParam().file);
    char text[kTextCapacity] = "Paul";
    ReadText("DefaultValues", "VoiceName", text, kTextCapacity, path);
    EXPECT_EQ(std::string(text), GetParam().expected);
}

const std::string kSection = "[DefaultValues]\n";

INSTANTIATE_TEST_SUITE_P(
    Values, TextLookup,
    ::testing::Values(
        TextCase{"Plain", kSection + "VoiceName=Bob\n", "Bob"},
        TextCase{"CaseOfNamesIgnored", "[defaultVALUES]\nVOICENAME=Bob\n", "Bob"},
        TextCase{"BlanksTrimmed", " [\tDefaultValues ] \n \tVoiceName \x0b= \x1a Bob Ray \f\n",
                 "Bob Ray"},
        TextCase{"CrLfAndNoFinalNewline", "[DefaultValues]\r\nVoiceName=Bob", "Bob"},
        TextCase{"LoneCarriageReturns", "[DefaultValues]\rVoiceName=Bob\r", "Bob"},
        TextCase{"Utf8ByteOrderMarkSkipped", "\xef\xbb\xbf[DefaultValues]\nVoiceName=Bob\n", "Bob"},
        TextCase{"EmptyValue", kSection + "VoiceName=\n", ""},
        TextCase{"QuotesRemoved", kSection + "VoiceName=\" Bob \"\n", " Bob "},
        TextCase{"UnmatchedQuotesKept", kSection + "VoiceName=\"Bob'\n", "\"Bob'"},
        TextCase{"FirstKeyWins", kSection + "VoiceName=One\nvoicename=Two\n", "One"},
        TextCase{"KeyWithoutEqualsHidesLaterOnes", kSection + "VoiceName\nVoiceName=Two\n", "Paul"},
        TextCase{"OnlyFirstSectionSearched",
                 "[DefaultValues]\nVolume=1\n[DefaultValues]\nVoiceName=Two\n", "Paul"},
        TextCase{"KeyBeforeAnySectionNotFound", "VoiceName=Early\n" + kSection, "Paul"},
        TextCase{"SemicolonIsNoComment", kSection + ";VoiceName=Hidden\nVoiceName=Bob ; note\n",
                 "Bob ; note"},
        TextCase{"LastBracketClosesTheSection", "[DefaultValues]x]\nVoiceName=Bob\n", "Paul"},
        TextCase{"UnclosedBracketIsAnEntry", kSection + "[General\nVoiceName=Bob\n", "Bob"},
        TextCase{"NulEndsAName", "[DefaultValues\0junk]\nVoiceName\0x=Bob\n"s, "Bob"},
        TextCase{"NulEndsAValue", kSection + "VoiceName=Bo\0b\n"s, "Bo"},
        TextCase{"CutTo127", kSection + "VoiceName=" + std::string(130, 'v') + "\n",
                 std::string(127, 'v')},
        // Quotes around 127 characters do not fit with them: the closing
        // quote is cut, and its removal takes the last character too.
        TextCase{"Quoted127LosesOneMore",
                 kSection + "VoiceName=\"" + std::string(127, 'q') + "\"\n", std::string(126, 'q')},
        TextCase{"Quoted128KeepsTheOpeningOff",
                 kSection + "VoiceName=\"" + std::string(128, 'q') + "\"\n", std::string(127, 'q')},
        // Blanks and the closing quote count wherever the line ends.
        TextCase{"LongLineTrimmedAtItsEnd",
                 kSection + "VoiceName=" + std::string(5000, ' ') + "Bob" + std::string(5000, ' ') +
                     "\n",
                 "Bob"},
        TextCase{"NameFarFromItsEquals", kSection + "VoiceName" + std::string(5000, ' ') + "=Bob\n",
                 "Bob"},
        TextCase{"QuoteFarDownTheLine", kSection + "VoiceName=\"" + std::string(3000, 'y') + "\"\n",
                 std::string(127, 'y')},
        TextCase{"LongLineBeforeTheKey", kSection + std::string(100000, 'x') + "\nVoiceName=Bob\n",
                 "Bob"}),
    [](const auto& info) { return std::string(info.param.name); });

// The default is the destination itself, as ReadSettings passes it; it loses
// trailing spaces (all but a first character) and a pair of quotes.
TEST(ProfileDefaults, DefaultTextLosesTrailingSpacesAndQuotesAsTheWindowsReaderDoes) {
    TempIni files;
    const std::string missing = files.Path("absent.ini");
    const struct {
        const char* field;
        const char* expected;
    } cases[] = {{"Bob  ", "Bob"}, {"   ", " "}, {"'x'", "x"}, {"Bob\t", "Bob\t"}, {"", ""}};
    for (const auto& c : cases) {
        char text[kTextCapacity];
        std::snprintf(text, sizeof text, "%s", c.field);
        ReadText("DefaultValues", "VoiceName", text, kTextCapacity, missing);
        EXPECT_EQ(std::string(text), c.expected) << "default \"" << c.field << "\"";
    }
    EXPECT_EQ(ReadNumber("General", "Volume", 0xFFFFFFFFu, missing), 0xFFFFFFFFu);
}

// What a path names when it is no file to read, taken as the Windows reader
// takes it: a missing file, a FIFO (without a writer, or with one that
// stays open after writing a whole file) or a device reads as an empty file,
// whose default texts lose their trailing spaces and a pair of quotes; a
// folder, or a path through a missing folder or through a file, opens
// nothing at all, and a default only loses its trailing spaces. None of
// them is read, and none waits for anything.
TEST(ProfilePaths, WhatIsNoFileToReadAnswersAsTheWindowsReaderAndIsNotRead) {
    TempIni files;
    const std::string file = files.Write("a.ini", "[DefaultValues]\nVolume=3\n");
    const std::string unwritten = files.Path("no-writer.fifo"), held = files.Path("held.fifo");
    ASSERT_EQ(::mkfifo(unwritten.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    const int writer = ::open(held.c_str(), O_RDWR | O_NONBLOCK);  // stays open
    ASSERT_GE(writer, 0);
    const std::string written = "[DefaultValues]\nVolume=3\nVoiceName=Bob\n";
    ASSERT_EQ(::write(writer, written.data(), written.size()),
              static_cast<ssize_t>(written.size()));
    const struct {
        std::string path;
        const char* voiceName;  // from the default "'x'  "
    } cases[] = {
        {files.Path("absent.ini"), "x"},   {unwritten, "x"},
        {held, "x"},                       {"/dev/zero", "x"},
        {"/dev/urandom", "x"},             {"/dev/ptmx", "x"},
        {files.Path(""), "'x'"},           {files.Path("missing/a.ini"), "'x'"},
        {file + "/a.ini", "'x'"},
    };
    for (const auto& c : cases) {
        char voiceName[kTextCapacity] = "'x'  ";
        platform::ProfileQuery queries[] = {
            platform::NumberQuery("DefaultValues", "Volume", kDefault),
            platform::TextQuery("DefaultValues", "VoiceName", voiceName, sizeof voiceName),
        };
        platform::ProfileRead(c.path.c_str(), queries, 2);
        EXPECT_EQ(queries[0].number, kDefault) << c.path;
        EXPECT_EQ(std::string(voiceName), c.voiceName) << c.path;
        EXPECT_FALSE(queries[0].found || queries[1].found) << c.path;
    }
    std::string unread(written.size() + 1, '\0');
    EXPECT_EQ(::read(writer, unread.data(), unread.size()), static_cast<ssize_t>(written.size()))
        << "what was written to the FIFO is all still there";
    ::close(writer);
}

// Whether the file gives each key a value comes from the same pass: a key
// with '=' has one, even empty; a key without '=', one past the first
// section of its name, or one of a missing section has none.
TEST(ProfileBatch, TellsWhichKeysTheFileGivesAValue) {
    TempIni files;
    const auto path = files.Write("found.ini", "[S]\nA=1\nB=\nC\n[T]\nD=x\n[S]\nE=2\n");
    const struct {
        const char* section;
        const char* key;
        bool found;
    } keys[] = {{"S", "A", true},  {"S", "B", true},  {"S", "C", false},
                {"S", "E", false}, {"T", "D", true}, {"U", "A", false}};
    std::vector<platform::ProfileQuery> queries;
    for (const auto& k : keys) queries.push_back(platform::NumberQuery(k.section, k.key, 7));
    platform::ProfileRead(path.c_str(), queries.data(), queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        EXPECT_EQ(queries[i].found, keys[i].found) << keys[i].section << "/" << keys[i].key;
    }
}

TEST(ProfileDefaults, SmallDestinationIsCutAndTerminated) {
    TempIni files;
    const auto path = files.Write("t.ini", "[DefaultValues]\nVoiceName=\"Robert\"\n");
    char text[4] = "xyz";
    ReadText("DefaultValues", "VoiceName", text, sizeof text, path);
    EXPECT_EQ(std::string(text), "Rob");
}

// Keys asked for together, in one pass over the file, get the answers each
// gets when asked for alone: sections interleaved, a key asked twice, names
// in another case, a section that is missing, texts of two capacities whose
// defaults the reader rewrites. Over every case file of the differential
// test and a missing path.
TEST(ProfileBatch, KeysAskedTogetherAnswerAsKeysAskedAlone) {
    struct Probe {
        const char* section;
        const char* key;
        std::uint32_t capacity;  // 0 for a number
        const char* defaultText;
    };
    const Probe probes[] = {
        {"General", "UseInternalVoices", 0, nullptr},
        {"DefaultValues", "VoiceName", kTextCapacity, "'Quoted'  "},
        {"General", "MaxIndexDiff", 0, nullptr},
        {"DefaultValues", "Volume", 0, nullptr},
        {"Absent", "Volume", 0, nullptr},
        {"DefaultValues", "Language", 9, "Trailing  "},
        {"general", "WORDSCAPACITY", 0, nullptr},
        {"DefaultValues", "Volume", 0, nullptr},
        {"DefaultValues", "Pitch", 0, nullptr},
        {"DefaultValues", "VoiceName", 9, "\"ab\""},
        {"General", "MinWordsInClause", 0, nullptr},
        {"DefaultValues", "Speed", 0, nullptr},
        {"General", "VoiceName", kTextCapacity, "Paul"},
        {"General", "WordsAverageLength", 0, nullptr},
    };
    constexpr std::size_t kCount = sizeof probes / sizeof probes[0];
    struct Answers {
        std::uint32_t numbers[kCount];
        char texts[kCount][kTextCapacity];
    };
    auto fresh = [&](Answers& a, platform::ProfileQuery(&queries)[kCount]) {
        for (std::size_t i = 0; i < kCount; ++i) {
            const Probe& p = probes[i];
            a.numbers[i] = 1000 + static_cast<std::uint32_t>(i);
            std::snprintf(a.texts[i], sizeof a.texts[i], "%s", p.defaultText ? p.defaultText : "");
            queries[i] = p.capacity == 0
                             ? platform::NumberQuery(p.section, p.key, a.numbers[i])
                             : platform::TextQuery(p.section, p.key, a.texts[i], p.capacity);
        }
    };

    TempIni files;
    std::vector<std::string> paths{files.Path("absent.ini")};
    for (const auto& entry : std::filesystem::directory_iterator(NIVORA_SETTINGS_CASES)) {
        paths.push_back(entry.path().string());
    }
    ASSERT_GT(paths.size(), 10u);
    for (const auto& path : paths) {
        Answers together{}, alone{};
        platform::ProfileQuery batch[kCount], single[kCount];
        fresh(together, batch);
        fresh(alone, single);
        platform::ProfileRead(path.c_str(), batch, kCount);
        for (auto& query : single) platform::ProfileRead(path.c_str(), &query, 1);
        for (std::size_t i = 0; i < kCount; ++i) {
            const std::string label = path + ": " + probes[i].section + "/" + probes[i].key;
            if (probes[i].capacity == 0) {
                EXPECT_EQ(batch[i].number, single[i].number) << label;
            } else {
                EXPECT_EQ(std::string(together.texts[i]), std::string(alone.texts[i])) << label;
            }
        }
    }
}

// More keys than one pass takes on: each still gets its own answer.
TEST(ProfileBatch, LongListsOfKeysAreAllAnswered) {
    constexpr int kKeys = 70;
    std::string file = "[S]\n";
    for (int i = 0; i < kKeys; ++i)
        file += "K" + std::to_string(i) + "=" + std::to_string(3 * i) + "\n";
    file += "Text=Found\n";
    TempIni files;
    const auto path = files.Write("many.ini", file);

    std::vector<std::string> names;
    std::vector<platform::ProfileQuery> queries;
    for (int i = kKeys - 1; i >= 0; --i) {  // backwards, each present key beside a missing one
        names.push_back("K" + std::to_string(i));
        names.push_back("Missing" + std::to_string(i));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        queries.push_back(platform::NumberQuery("S", names[i].c_str(), 7));
    }
    char text[kTextCapacity] = "Default";
    queries.push_back(platform::TextQuery("S", "Text", text, sizeof text));
    platform::ProfileRead(path.c_str(), queries.data(), queries.size());

    for (int i = 0; i < kKeys; ++i) {
        const std::size_t present = 2 * static_cast<std::size_t>(kKeys - 1 - i);
        EXPECT_EQ(queries[present].number, static_cast<std::uint32_t>(3 * i)) << names[present];
        EXPECT_EQ(queries[present + 1].number, 7u) << names[present + 1];
    }
    EXPECT_EQ(std::string(text), "Found");
}

}  // namespace
}  // namespace nivora

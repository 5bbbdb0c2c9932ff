// ReadSettings over real INI files: which key feeds which field, at what
// width, what a missing file, section or key leaves, and how it meets Open.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "diagnostics/log.h"
#include "driver/serial_synth_driver.h"
#include "tests/fakes/fake_port.h"
#include "tests/settings/temp_ini.h"

namespace nivora {
namespace {

using test::TempIni;

// The seventeen fields that ReadSettings writes.
struct Settings {
    // Declaration order matters: Current() and the three expected sets below fill this struct by
    // position, so a field moved here without moving it there puts values under the wrong name.
    // The widths matter too, because brace initialisation refuses a narrowing conversion from a
    // wider driver field.
    std::int32_t volume, speed, pitch;
    std::uint16_t punctuation, upperCasePitchIncrement;
    std::string voiceName, language;
    std::uint16_t volumeIncrease, pitchIncrease, speedIncrease;
    std::int32_t minWordsInClause, maxWordsInClause, maxIndexDiff;
    std::uint16_t wordsCapacity, wordsForceSpeak, wordsAverageLength;
    std::int32_t useInternalVoices;

    // A tuple of references compares the referred values one by one, texts by content. A field
    // left out here would drop out of every equality check in these tests without any error, so a
    // new field belongs here as well as in the printer and in Current().
    auto Tie() const {
        return std::tie(volume, speed, pitch, punctuation, upperCasePitchIncrement, voiceName,
                        language, volumeIncrease, pitchIncrease, speedIncrease, minWordsInClause,
                        maxWordsInClause, maxIndexDiff, wordsCapacity, wordsForceSpeak,
                        wordsAverageLength, useInternalVoices);
    }
    bool operator==(const Settings& other) const { return Tie() == other.Tie(); }
};

// GoogleTest finds this by argument lookup and prints both sides of a failed EXPECT_EQ with it,
// each value under its field name. The quotes around the texts make trailing spaces and empty
// strings visible.
std::ostream& operator<<(std::ostream& out, const Settings& s) {
    return out << "{volume " << s.volume << ", speed " << s.speed << ", pitch " << s.pitch
               << ", punctuation " << s.punctuation << ", upperCasePitchIncrement "
               << s.upperCasePitchIncrement << ", voiceName \"" << s.voiceName << "\", language \""
               << s.language << "\", volumeIncrease " << s.volumeIncrease << ", pitchIncrease "
               << s.pitchIncrease << ", speedIncrease " << s.speedIncrease << ", minWordsInClause "
               << s.minWordsInClause << ", maxWordsInClause " << s.maxWordsInClause
               << ", maxIndexDiff " << s.maxIndexDiff << ", wordsCapacity " << s.wordsCapacity
               << ", wordsForceSpeak " << s.wordsForceSpeak << ", wordsAverageLength "
               << s.wordsAverageLength << ", useInternalVoices " << s.useInternalVoices << "}";
}

// Takes a snapshot: the texts become std::string copies, so a result kept from one read stays as
// it was when a later read overwrites the driver's fields.
Settings Current() {
    const TTSInterface& d = theDriver;
    return {d.volume,
            d.speed,
            d.pitch,
            d.punctuation,
            d.upperCasePitchIncrement,
            d.voiceName,
            d.language,
            d.volumeIncrease,
            d.pitchIncrease,
            d.speedIncrease,
            d.minWordsInClause,
            d.maxWordsInClause,
            d.maxIndexDiff,
            d.wordsCapacity,
            d.wordsForceSpeak,
            d.wordsAverageLength,
            d.useInternalVoices};
}

// Read by position: volume 6, speed 6, pitch 50, punctuation 5, capital pitch step 40, the two
// texts, three steps of 1, clause words 10 to 20, index difference 10, word limits 100, 50 and 20,
// and useInternalVoices 1.
const Settings kAfterOpen = {6, 6,  50, 5,  40,  "Paul", "English", 1, 1,
                             1, 10, 20, 10, 100, 50,     20,        1};
const Settings kBeforeOpen = {0, 0, 0, 0, 0, "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Sixteen of these values differ from what Open leaves, so a key that is not read shows up as the
// old value. UseInternalVoices=1 equals the Open value, but a miss still shows, because that key
// falls back to 0.
const char kEveryKey[] =
    "[DefaultValues]\n"
    "Volume=3\nSpeed=8\nPitch=72\nPunctuation=2\nUpperCasePitchIncrement=15\n"
    "VoiceName=Harry\nLanguage=Deutsch\n"
    "[General]\n"
    "VolumeIncrease=2\nPitchIncrease=3\nSpeedIncrease=4\n"
    "MinWordsInClause=5\nMaxWordsInClause=30\nMaxIndexDiff=7\n"
    "WordsCapacity=200\nWordsForceSpeak=60\nWordsAverageLength=12\n"
    "UseInternalVoices=1\n";
const Settings kEveryKeyRead = {3, 8, 72, 2, 15,  "Harry", "Deutsch", 2, 3,
                                4, 5, 30, 7, 200, 60,      12,        1};

// theDriver is one global object shared by the tests in a process, and the fixture does not
// restore it. Tests therefore call Open first to start from known field values, except the one
// that checks the state before any Open.
class ReadSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { fake::port.Reset(); }
    // ASSERT_EQ needs a function returning void, and on failure it returns from this helper alone;
    // the test body that called it carries on.
    static void Open() { ASSERT_EQ(theDriver.Open(0, "COM1", 0, 0), 0); }

    TempIni files;
};

TEST_F(ReadSettingsTest, EveryKeyFeedsItsOwnField) {
    Open();
    // The path string is made and used within one full expression, so the pointer from c_str()
    // stays valid for the length of the call.
    EXPECT_EQ(theDriver.ReadSettings(files.Write("all.ini", kEveryKey).c_str()), 0);
    EXPECT_EQ(Current(), kEveryKeyRead);
}

TEST_F(ReadSettingsTest, MissingFileKeepsOpenValuesButClearsUseInternalVoices) {
    Open();
    EXPECT_EQ(theDriver.ReadSettings(files.Path("absent.ini").c_str()), 0);
    Settings expected = kAfterOpen;
    // Open had set this to 1. The other sixteen keys use the field's present value as their
    // default, so they come back unchanged when the file is absent.
    expected.useInternalVoices = 0;
    EXPECT_EQ(Current(), expected);
}

TEST_F(ReadSettingsTest, FileWithOnlyGeneralLeavesDefaultValuesFieldsAtOpenValues) {
    Open();
    // Volume and VoiceName stand here under [General], where ReadSettings does not look for them,
    // so volume stays 6 and the voice stays Paul. UseInternalVoices=1 is in its right section and
    // keeps the 1 from Open.
    theDriver.ReadSettings(files
                               .Write("general.ini",
                                      "[General]\nVolumeIncrease=2\nMaxIndexDiff=4\n"
                                      "WordsAverageLength=9\nUseInternalVoices=1\n"
                                      "Volume=9\nVoiceName=Misplaced\n")
                               .c_str());
    Settings expected = kAfterOpen;
    expected.volumeIncrease = 2;
    expected.maxIndexDiff = 4;
    expected.wordsAverageLength = 9;
    EXPECT_EQ(Current(), expected);
}

TEST_F(ReadSettingsTest, FileWithOnlyDefaultValuesLeavesGeneralFieldsButClearsUseInternalVoices) {
    Open();
    // The last two keys are in the wrong section: maxIndexDiff stays 10, and UseInternalVoices
    // counts as missing and gives 0. The file also mixes CRLF line ends with a last line that has
    // none.
    theDriver.ReadSettings(files
                               .Write("defaults.ini",
                                      "[DefaultValues]\r\nSpeed=2\r\nLanguage=Espanol\r\n"
                                      "MaxIndexDiff=4\r\nUseInternalVoices=1")
                               .c_str());
    Settings expected = kAfterOpen;
    expected.speed = 2;
    expected.language = "Espanol";
    expected.useInternalVoices = 0;
    EXPECT_EQ(Current(), expected);
}

// The 16-bit fields keep the low half of the 32-bit answer; the 32-bit ones
// keep it whole, signs and all.
TEST_F(ReadSettingsTest, SixteenBitFieldsKeepTheLowHalfAndThirtyTwoBitFieldsTheWhole) {
    Open();
    theDriver.ReadSettings(files
                               .Write("wide.ini",
                                      "[DefaultValues]\n"
                                      "Volume=-1\nPitch=65586\nPunctuation=65541\n"
                                      "UpperCasePitchIncrement=-2\n"
                                      "[General]\n"
                                      "SpeedIncrease=65535\nWordsCapacity=0x12345678\n"
                                      "MaxWordsInClause=4294967295\nMinWordsInClause=70000\n")
                               .c_str());
    // The reader answers -1 as 0xFFFFFFFF, and the same 32 bits in a signed field are -1 again.
    EXPECT_EQ(theDriver.volume, -1);
    EXPECT_EQ(theDriver.pitch, 65586);
    // 65586 is 65536 + 50: the field holds the whole number while the getter gives its low 16
    // bits.
    EXPECT_EQ(theDriver.GetPitch(), 50);
    EXPECT_EQ(theDriver.punctuation, 5);
    // -2 is read as 0xFFFFFFFE, whose low half is 0xFFFE, or 65534 in an unsigned field.
    EXPECT_EQ(theDriver.upperCasePitchIncrement, 0xFFFE);
    EXPECT_EQ(theDriver.GetSpeedIncrease(), 65535u);
    EXPECT_EQ(theDriver.wordsCapacity, 0x5678);
    EXPECT_EQ(theDriver.maxWordsInClause, -1);
    // 70000 does not fit in 16 bits; a narrower field would have kept 70000 - 65536 = 4464.
    EXPECT_EQ(theDriver.minWordsInClause, 70000);
}

// UseInternalVoices is 1 only for an answer of exactly 1 from the reader,
// whatever spelling gives it; its default is 0, not the field.
class UseInternalVoicesTest : public ReadSettingsTest,
                              public ::testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(UseInternalVoicesTest, IsOneOnlyWhenTheValueReadIsOne) {
    const auto [line, expected] = GetParam();
    Open();
    theDriver.ReadSettings(
        files.Write("flag.ini", std::string("[General]\n") + line + "\n").c_str());
    EXPECT_EQ(theDriver.useInternalVoices, expected) << line;
}

// With no name generator the cases are named by index, so one inserted in the middle renumbers
// those after it. "1st" counts because parsing stops at the first non-digit, -1 fails because it
// reads as 0xFFFFFFFF, and an empty or absent value gives the default 0.
INSTANTIATE_TEST_SUITE_P(
    Values, UseInternalVoicesTest,
    ::testing::Values(
        std::make_tuple("UseInternalVoices=1", 1), std::make_tuple("useinternalvoices = 1 ", 1),
        std::make_tuple("UseInternalVoices=0x1", 1), std::make_tuple("UseInternalVoices=1st", 1),
        std::make_tuple("UseInternalVoices=4294967297", 1),  // wraps to 1
        std::make_tuple("UseInternalVoices=0", 0), std::make_tuple("UseInternalVoices=2", 0),
        std::make_tuple("UseInternalVoices=-1", 0), std::make_tuple("UseInternalVoices=yes", 0),
        std::make_tuple("UseInternalVoices=", 0), std::make_tuple("Other=1", 0)));

// The two lengths cover both sides of the limit: 200 characters lose their tail, while exactly 127
// pass whole.
TEST_F(ReadSettingsTest, TextsAreCutTo127Characters) {
    const std::string longName(200, 'n');
    const std::string exactLanguage(127, 'l');
    Open();
    theDriver.ReadSettings(files
                               .Write("long.ini", "[DefaultValues]\nVoiceName=" + longName +
                                                      "\nLanguage=" + exactLanguage + "\n")
                               .c_str());
    EXPECT_EQ(std::string(theDriver.voiceName), longName.substr(0, 127));
    EXPECT_EQ(std::string(theDriver.language), exactLanguage);
}

// The fields serve as both default and destination, so a second read starts from the results of
// the first. The values are ones that get changed on the way in: quotes removed, 300 characters
// cut to 127, and 99999 reduced to 99999 - 65536 = 34463.
TEST_F(ReadSettingsTest, ReadingTwiceGivesWhatReadingOnceGives) {
    const std::string path = files.Write(
        "odd.ini", "[DefaultValues]\nVoiceName=\"Bob  \"\nLanguage=" + std::string(300, 'x') +
                       "\nPitch=-7\n[General]\nWordsCapacity=99999\nUseInternalVoices=1\n");
    Open();
    theDriver.ReadSettings(path.c_str());
    const Settings once = Current();
    theDriver.ReadSettings(path.c_str());
    EXPECT_EQ(Current(), once);
    // Spaces inside the quotes belong to the value and survive; a default text would have lost its
    // trailing spaces.
    EXPECT_EQ(once.voiceName, "Bob  ");
}

TEST_F(ReadSettingsTest, OpenDiscardsWhatWasReadBeforeIt) {
    const std::string path = files.Write("all.ini", kEveryKey);
    Open();
    theDriver.ReadSettings(path.c_str());
    // Makes sure the read really changed the fields; otherwise the comparison after the second
    // Open would prove nothing.
    ASSERT_EQ(Current(), kEveryKeyRead);
    Open();
    EXPECT_EQ(Current(), kAfterOpen);
}

// Before any Open the fields are zero, and a file's keys still land in them.
TEST_F(ReadSettingsTest, BeforeOpenMissingKeysKeepTheZeroFields) {
    // Holds only in a process where theDriver has not been opened yet, since SetUp does nothing to
    // the driver; an earlier test that called Open would make this stop here.
    ASSERT_EQ(Current(), kBeforeOpen);
    theDriver.ReadSettings(files.Path("absent.ini").c_str());
    EXPECT_EQ(Current(), kBeforeOpen);
    theDriver.ReadSettings(
        files
            .Write("some.ini",
                   "[DefaultValues]\nSpeed=3\nVoiceName=Early\n[General]\nUseInternalVoices=1\n")
            .c_str());
    Settings expected = kBeforeOpen;
    expected.speed = 3;
    expected.voiceName = "Early";
    expected.useInternalVoices = 1;
    EXPECT_EQ(Current(), expected);
}

// A null path names no file: nothing is read and no field changes, not even
// useInternalVoices, which a missing file clears.
TEST_F(ReadSettingsTest, NullPathReadsNothing) {
    Open();
    // Fills the fields with values unlike those of Open and sets useInternalVoices to 1, so that
    // either a reset or a clearing by the null path would show.
    theDriver.ReadSettings(files.Write("all.ini", kEveryKey).c_str());
    EXPECT_EQ(theDriver.ReadSettings(nullptr), 0);
    EXPECT_EQ(Current(), kEveryKeyRead);
}

// The texts of the diagnostic log's lines, without their times.
std::vector<std::string> LogTexts(const std::string& path) {
    std::vector<std::string> texts;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The marker is five characters long, hence the + 5. Lines without it are skipped, and a
        // log that cannot be opened gives an empty list.
        const std::size_t unit = line.find(" ms  ");
        if (unit != std::string::npos) texts.push_back(line.substr(unit + 5));
    }
    return texts;
}

// [Diagnostics] switches the log, on with the wire, then off, and sets none of
// the seventeen fields; while the log is on it is told which keys the file
// holds, section by section.
TEST_F(ReadSettingsTest, TheDiagnosticsSectionSwitchesTheLogAndSetsNoField) {
    Open();
    const std::string log = files.Path("nivora.log");
    const std::string every = files.Write(
        "every.ini", std::string(kEveryKey) + "[Diagnostics]\nLogFile=" + log + "\nLogWire=1\n");
    EXPECT_EQ(theDriver.ReadSettings(every.c_str()), 0);
    EXPECT_EQ(Current(), kEveryKeyRead);
    EXPECT_TRUE(diagnostics::WireIsLogged());

    // Names the same log file, so the log stays on while the wire part goes off.
    const std::string some = files.Write(
        "some.ini", "[General]\nMaxIndexDiff=7\n[Diagnostics]\nLogFile=" + log + "\nLogWire=0\n");
    EXPECT_EQ(theDriver.ReadSettings(some.c_str()), 0);
    EXPECT_TRUE(diagnostics::IsOn());
    EXPECT_FALSE(diagnostics::WireIsLogged());
    const std::string none = files.Path("absent.ini");
    // An absent file names no LogFile, which turns the log off. No list of found keys follows, so
    // "log off" is the last line expected.
    EXPECT_EQ(theDriver.ReadSettings(none.c_str()), 0);
    EXPECT_FALSE(diagnostics::IsOn());

    const std::vector<std::string> texts = LogTexts(log);
    const std::vector<std::string> expected = {
        "ReadSettings \"" + every + "\"",
        "log on: " + log + " (from LogFile in the settings), wire on",
        "keys found in [DefaultValues]: Volume, Speed, Pitch, Punctuation, "
        "UpperCasePitchIncrement, VoiceName, Language",
        "keys found in [General]: VolumeIncrease, PitchIncrease, SpeedIncrease, "
        "MinWordsInClause, MaxWordsInClause, MaxIndexDiff, WordsCapacity, WordsForceSpeak, "
        "WordsAverageLength, UseInternalVoices",
        "keys found in [Diagnostics]: LogFile, LogWire",
        "ReadSettings \"" + some + "\"",
        "wire off (LogWire in the settings)",
        "keys found in [DefaultValues]: none",
        "keys found in [General]: MaxIndexDiff",
        "keys found in [Diagnostics]: LogFile, LogWire",
        "ReadSettings \"" + none + "\"",
        "log off: the settings name no LogFile",
    };
    // Guards the next line: with fewer lines than expected, texts.end() - expected.size() would
    // point before the start of the vector.
    ASSERT_GE(texts.size(), expected.size());
    // Compares the tail alone, because Open ran before the log was on and its own lines come first
    // in the file.
    EXPECT_EQ(std::vector<std::string>(texts.end() - expected.size(), texts.end()), expected);
    EXPECT_EQ(texts.front(), "Open \"COM1\"") << "the Open before, kept in memory";
}

TEST_F(ReadSettingsTest, InitRangesAfterReadSettingsResetsOnlyTheThreeSteps) {
    Open();
    theDriver.ReadSettings(files.Write("all.ini", kEveryKey).c_str());
    theDriver.InitRanges();
    Settings expected = kEveryKeyRead;
    // The file had set these to 2, 3 and 4; InitRanges puts them back to 1, the value Open gives
    // them, and the other fourteen fields keep what was read.
    expected.volumeIncrease = expected.pitchIncrease = expected.speedIncrease = 1;
    EXPECT_EQ(Current(), expected);
}

}  // namespace
}  // namespace nivora

// The settings mapping, the configuration file and the cutting of messages
// into pieces.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "config_file.h"
#include "message_plan.h"
#include "scripted_driver.h"
#include "settings_mapping.h"

namespace nivora::speechd {
namespace {

// ---- -100..100 onto the driver's ranges -------------------------------------------------

struct MappingCase {
    int value;
    // What a setting of 0 gives. It is signed and not held to the range, so a case can pass 40 for
    // 0..9.
    std::int32_t normal;
    ValueRange range;
    std::uint32_t device;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MappingCase. A failing case then reads "50 around 6 in 0..9" instead of the struct's raw bytes.
void PrintTo(const MappingCase& c, std::ostream* out) {
    *out << c.value << " around " << c.normal << " in " << c.range.min << ".." << c.range.max;
}

class MapSettingTest : public ::testing::TestWithParam<MappingCase> {};

// Above 0 the value moves over the stretch from normal to max, below 0 over the stretch from min
// to normal: 50 around 6 in 0..9 is 6 + 50 * 3 / 100 = 7.5, rounded to 8, and -50 is 6 - 50 * 6 /
// 100 = 3. One scale for both halves could not reach both bounds from a normal value off the
// centre.
TEST_P(MapSettingTest, StretchesEachHalfAroundTheVoicesValue) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(MapSetting(c.value, c.normal, c.range), c.device);
}

// Some cases fix the rounding: 10 around 6 is 6.3 and stays 6, while 50 around 10 in 0..99 is 10 +
// 44.5 = 54.5 and becomes 55, so merely cutting off the fraction would fail.
INSTANTIATE_TEST_SUITE_P(Values, MapSettingTest,
                         ::testing::Values(
                             // speed 0..9 around 6
                             MappingCase{0, 6, {0, 9}, 6}, MappingCase{100, 6, {0, 9}, 9},
                             MappingCase{-100, 6, {0, 9}, 0}, MappingCase{50, 6, {0, 9}, 8},
                             MappingCase{-50, 6, {0, 9}, 3}, MappingCase{10, 6, {0, 9}, 6},
                             // beyond the daemon's range: its bounds
                             MappingCase{250, 6, {0, 9}, 9}, MappingCase{-250, 6, {0, 9}, 0},
                             // pitch 0..99 around a low voice (VADER, 10) and the middle (50)
                             MappingCase{0, 10, {0, 99}, 10}, MappingCase{-30, 10, {0, 99}, 7},
                             MappingCase{50, 10, {0, 99}, 55}, MappingCase{-30, 50, {0, 99}, 35},
                             // a settings file's default outside the range counts as its bound
                             MappingCase{0, 40, {0, 9}, 9}, MappingCase{-100, 40, {0, 9}, 0}));

VoiceCatalogue Catalogue() {
    VoiceCatalogue catalogue;
    catalogue.voices = {"Paul", "VADER", "JIMMY", "MIKE", "DAVE", "Kit", "RANDY", "ROBERT"};
    catalogue.defaultVoice = "RANDY";  // as a settings file may choose
    // Each of these differs from RANDY's own values below, so a result shows which of the two sets
    // MapSettings took.
    catalogue.defaultValues = {4, 20, 5};
    catalogue.valuesOfVoice["Paul"] = {6, 50, 6};
    catalogue.valuesOfVoice["VADER"] = {6, 10, 6};
    catalogue.valuesOfVoice["Kit"] = {6, 60, 6};
    catalogue.valuesOfVoice["RANDY"] = {6, 15, 6};
    catalogue.valuesOfVoice["DAVE"] = {6, 50, 6};
    // In the order speed, pitch, volume, like the values above.
    catalogue.ranges = {{0, 9}, {0, 99}, {0, 9}};
    return catalogue;
}

struct VoiceCase {
    const char* name;
    std::string voiceType;
    // Empty leaves the choice to voiceType.
    std::string synthesisVoice;
    // Given as voice, speed, pitch and volume; the test compares these four.
    DeviceSettings device;  // at rate, pitch and volume 0
};

void PrintTo(const VoiceCase& c, std::ostream* out) { *out << c.name; }

class VoiceChoiceTest : public ::testing::TestWithParam<VoiceCase> {};

// With rate, pitch and volume left at 0, the device values are the normal values themselves and
// show where they came from: "vader" has to give pitch 10, VADER's own, and not 20 from the
// default values.
TEST_P(VoiceChoiceTest, PicksTheVoiceAndItsOwnValues) {
    SpeechSettings settings;
    settings.voiceType = GetParam().voiceType;
    settings.synthesisVoice = GetParam().synthesisVoice;
    const DeviceSettings device = MapSettings(settings, Catalogue());
    EXPECT_EQ(device.voice, GetParam().device.voice);
    EXPECT_EQ(device.speed, GetParam().device.speed);
    EXPECT_EQ(device.pitch, GetParam().device.pitch);
    EXPECT_EQ(device.volume, GetParam().device.volume);
}

// An unknown synthesis voice falls back to the default voice and not to the type: "Nobody" with
// female1 gives RANDY. The name field becomes part of the test's name, so it has to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Voices, VoiceChoiceTest,
    ::testing::Values(
        // male1 is the daemon's default: the settings file's voice and values hold
        VoiceCase{"DefaultTypeKeepsTheConfiguredVoice", "male1", "", {"RANDY", 4, 20, 5}},
        VoiceCase{"SynthesisVoiceAnyCase", "male1", "vader", {"VADER", 6, 10, 6}},
        VoiceCase{"SynthesisVoiceBeatsTheType", "female1", "Paul", {"Paul", 6, 50, 6}},
        VoiceCase{
            "UnknownSynthesisVoiceIsTheDefaultVoice", "female1", "Nobody", {"RANDY", 4, 20, 5}},
        VoiceCase{"WomansVoice", "female3", "", {"Kit", 6, 60, 6}},
        VoiceCase{"SecondMaleVoice", "male2", "", {"DAVE", 6, 50, 6}},
        VoiceCase{"NoTypeIsTheDefault", "", "", {"RANDY", 4, 20, 5}}),
    [](const ::testing::TestParamInfo<VoiceCase>& info) { return info.param.name; });

TEST(CatalogueTest, ADefaultVoiceNamedByItsBeginningIsTheDriversVoice) {
    testing::ScriptedDriver driver;
    driver.SetDefaultVoice("va");  // the driver takes the start of a name, case ignored
    const VoiceCatalogue catalogue = ReadCatalogue(driver);
    EXPECT_EQ(catalogue.defaultVoice, "VADER");
    EXPECT_EQ(catalogue.voices, (std::vector<std::string>{"Paul", "VADER", "Kit"}));
    // The voice's own pitch stays in the table as 10, while the last check gets 50 from the
    // default values. The two numbers tell the sources apart, so they must stay different.
    EXPECT_EQ(catalogue.valuesOfVoice.at("VADER").pitch, 10);
    // Asked for by its full name, the default voice keeps the file's values.
    SpeechSettings settings;
    settings.synthesisVoice = "VADER";
    EXPECT_EQ(MapSettings(settings, catalogue).pitch, 50u);
}

// LanguageMatches ignores case and lets a tag without a region match one with a region, but keeps
// two regions apart. SameLanguage compares the language alone, so en-GB and en-US pass there
// although they do not match.
TEST(LanguageTest, TagsMatchAsTheDaemonListsThemAndNameOneLanguageWhateverTheRegion) {
    EXPECT_TRUE(LanguageMatches("en", "en-US"));
    EXPECT_TRUE(LanguageMatches("EN-us", "en-US"));
    EXPECT_FALSE(LanguageMatches("en-GB", "en-US"));
    EXPECT_FALSE(LanguageMatches("de", "en"));
    EXPECT_TRUE(SameLanguage("en-US", "en"));
    EXPECT_TRUE(SameLanguage("en-GB", "EN-us"));
    EXPECT_FALSE(SameLanguage("de-DE", "en"));
    EXPECT_EQ(LanguageTagOf("English"), "en");
    EXPECT_EQ(LanguageTagOf("german"), "de");
    EXPECT_EQ(LanguageTagOf("Klingon"), "en");  // the device's own
}

// ---- the configuration file ----------------------------------------------------------------

TEST(ModuleConfigTest, ReadsTheOptionsInTheDaemonsSyntax) {
    // Besides plain lines, the text has a comment behind a value, an option name in other case,
    // escaped quotes, a value without quotes and an empty line.
    const ModuleConfig config = ParseModuleConfig(
        "# sd_nivora\n"
        "NivoraPort \"/dev/ttyUSB1:9600\"   # the port text, as the driver takes it\n"
        "nivorasettings \"/etc/nivora.ini\"\n"
        "NivoraSettings \"/etc/my \\\"nivora\\\".ini\"\n"
        "NivoraPollInterval 8\n"
        "NivoraLibrary /opt/nivora/libnivora.so\n"
        "\n");
    EXPECT_EQ(config.port, "/dev/ttyUSB1:9600");
    EXPECT_EQ(config.settingsPath, "/etc/my \"nivora\".ini");  // the last one counts
    EXPECT_EQ(config.pollIntervalMs, 8);
    EXPECT_EQ(config.libraryPath, "/opt/nivora/libnivora.so");
    // No warnings at all means that the lower-case name was accepted as the option and the empty
    // line was passed over.
    EXPECT_EQ(config.warnings, std::vector<std::string>{});
}

TEST(ModuleConfigTest, UnusableLinesKeepTheDefaultAndAreReported) {
    // Each line fails in its own way: a number that is too small, a word for a number, a quote
    // left open, no value, and an option that does not exist.
    const ModuleConfig config = ParseModuleConfig(
        "NivoraPollInterval 0\n"
        "NivoraPollInterval fast\n"
        "NivoraPort \"/dev/ttyS0\n"
        "NivoraPort\n"
        "NivoraVoice Paul\n");
    EXPECT_EQ(config.pollIntervalMs, kDefaultPollIntervalMs);
    // Compared with a fresh ModuleConfig, so the check still holds when the built-in port changes.
    EXPECT_EQ(config.port, ModuleConfig{}.port);
    // One warning for each of the five lines: none is dropped silently and none is reported twice.
    EXPECT_EQ(config.warnings.size(), 5u);
}

TEST(ModuleConfigTest, AMissingFileGivesTheDefaults) {
    // The caller still gets a usable configuration; the one warning is the sign that no file was
    // read.
    const ModuleConfig config = ReadModuleConfigFile("/nonexistent/sd_nivora.conf");
    EXPECT_EQ(config.port, ModuleConfig{}.port);
    EXPECT_EQ(config.warnings.size(), 1u);
}

// What is no regular file is not read at all: /dev/zero would never end.
TEST(ModuleConfigTest, APathThatIsNoRegularFileGivesTheDefaultsAndSaysWhat) {
    for (const auto& [path, said] : {std::pair<std::string, std::string>{"/dev/zero", "is a device"},
                                     {"/", "is a folder"}}) {
        const ModuleConfig config = ReadModuleConfigFile(path);
        EXPECT_EQ(config.port, ModuleConfig{}.port) << path;
        // An ASSERT, because the next line reads the first warning and must not run on an empty
        // list.
        ASSERT_EQ(config.warnings.size(), 1u) << path;
        EXPECT_EQ(config.warnings[0], "cannot read " + path + " (" + said + "); using the defaults");
    }
}

// ---- pieces ----------------------------------------------------------------------------------

std::string Render(const std::vector<Piece>& pieces) {
    // Writes the pieces as one string that a case can spell out: text "Two." closed by mark b
    // becomes "(Two. [b])", and an empty last piece becomes "( end)".
    std::string out;
    for (const Piece& piece : pieces) {
        out += "(" + piece.text;
        if (piece.markName) out += " [" + *piece.markName + "]";
        if (piece.last) out += " end";
        out += ")";
    }
    return out;
}

// Text and mark items keep their string in the same field; the kind decides whether it is spoken
// or names a mark.
SpokenItem Text(const std::string& text) { return {SpokenItem::Kind::kText, text}; }
SpokenItem Mark(const std::string& name) { return {SpokenItem::Kind::kMark, name}; }

struct PlanCase {
    const char* name;
    std::vector<SpokenItem> items;
    // The length a piece may have before its text is cut.
    std::size_t limit;
    std::string pieces;
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

// A mark closes the piece before it, and a closing piece without a mark follows even when nothing
// is left to say. Hence "( end)" for an empty message and after a final mark, and pieces without
// text for marks back to back.
TEST_P(PlanTest, CutsAtMarksAndLongStretches) {
    EXPECT_EQ(Render(PlanPieces(GetParam().items, GetParam().limit)), GetParam().pieces);
}

// With limit 12, "aaaa bbbb cccc dddd eeee" is cut at the space after 9 characters, and that space
// is dropped. With limit 6, a plain cut after "abcde" and the raise mark would part the mark from
// its F, so the cut moves before the mark. In that case's expected text the literal is split after
// \x0E because the compiler would read the F as one more hex digit.
INSTANTIATE_TEST_SUITE_P(
    Messages, PlanTest,
    ::testing::Values(
        PlanCase{"NothingStillEnds", {}, 20, "( end)"},
        PlanCase{"OnePiece", {Text("Hello.")}, 20, "(Hello. end)"},
        PlanCase{"EveryMarkEndsAPiece",
                 {Text("One."), Mark("a"), Text("Two."), Mark("b")},
                 20,
                 "(One. [a])(Two. [b])( end)"},
        PlanCase{"MarksBackToBack", {Mark("a"), Mark("b"), Text("x")}, 20, "( [a])( [b])(x end)"},
        PlanCase{"LongTextAtItsLastSentenceEnd",
                 {Text("One two. Three four. Five six seven")},
                 24,
                 "(One two. Three four.)(Five six seven end)"},
        PlanCase{"LongTextAtItsLastSpace",
                 {Text("aaaa bbbb cccc dddd eeee")},
                 12,
                 "(aaaa bbbb)(cccc dddd)(eeee end)"},
        PlanCase{"NoSpaceAtAll", {Text("abcdefghij")}, 4, "(abcd)(efgh)(ij end)"},
        PlanCase{"ACapitalsPitchMarksStayInOnePiece",
                 {Text(std::string("abcde") + kRaisePitch + "F" + kRestorePitch + "gh")},
                 6,
                 "(abcde)(\x0E"
                 "F\x0Fgh end)"},
        PlanCase{"ALongStretchBeforeAMark",
                 {Text("aaaa bbbb cccc"), Mark("m"), Text("z")},
                 10,
                 "(aaaa bbbb)(cccc [m])(z end)"}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

TEST(MarkRingTest, WidenedNumbersFindTheirEntryRoundTheRing) {
    MarkRing ring;
    for (std::uint64_t i = 0; i < 250; ++i) {
        // The sequence is not passed in: Add counts the entries itself, which the check on
        // entry->sequence relies on.
        const std::uint32_t number = ring.Add({0, 7, "m" + std::to_string(i), false});
        ASSERT_EQ(number, i % MarkRing::kSize);
        // The driver reports the device's two digits widened by the
        // wrap-arounds it counted: i itself, past 99.
        const MarkEntry* entry = ring.Find(static_cast<std::uint32_t>(i));
        // An ASSERT, as the lines below follow the pointer.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->sequence, i);
        EXPECT_EQ(*entry->name, "m" + std::to_string(i));
    }
    // A number that was not handed out gives null, not a blank entry.
    EXPECT_EQ(MarkRing().Find(3), nullptr);
}

}  // namespace
}  // namespace nivora::speechd

// The release bundle: what ./run dist packs, and the sample settings file in
// it, read by the driver as a host would.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "e2e_session.h"

namespace nivora::e2e {

namespace {

// Applies to each tool run on its own, so packing and unpacking may each take this long.
constexpr Milliseconds kToolTimeout{60000};

// Section and key of every line `Key=Value` of an INI text, mapped to its value.
std::map<std::pair<std::string, std::string>, std::string> IniEntries(const std::string& text) {
    // A key that occurs twice in a section keeps its last value; keys ahead of any header get an
    // empty section name.
    std::map<std::pair<std::string, std::string>, std::string> entries;
    std::string section;
    for (std::string line : SplitLines(text)) {
        // SplitLines leaves the '\r' of a Windows line end, which would otherwise become part of
        // the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // For "[General]" the ']' is at 8, so 7 characters from position 1 are taken:
            // "General".
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            entries[{section, line.substr(0, equals)}] = line.substr(equals + 1);
    }
    return entries;
}

}  // namespace

// Checks the sample file twice: as text, for its keys and notes, and through a host run that
// prints the settings before and after loading it.
TEST(ReleaseBundle, SampleSettingsHoldEveryKeyAtTheValueOpenGives) {
    const std::string sample = ReadFile(NIVORA_SAMPLE_SETTINGS);
    const auto entries = IniEntries(sample);
    std::set<std::pair<std::string, std::string>> keys;
    for (const auto& [key, value] : entries) keys.insert(key);
    // A misspelt key would be ignored without a word, so the names are checked.
    const std::set<std::pair<std::string, std::string>> expected = {
        {"DefaultValues", "Volume"},
        {"DefaultValues", "Speed"},
        {"DefaultValues", "Pitch"},
        {"DefaultValues", "Punctuation"},
        {"DefaultValues", "UpperCasePitchIncrement"},
        {"DefaultValues", "VoiceName"},
        {"DefaultValues", "Language"},
        {"General", "VolumeIncrease"},
        {"General", "PitchIncrease"},
        {"General", "SpeedIncrease"},
        {"General", "MinWordsInClause"},
        {"General", "MaxWordsInClause"},
        {"General", "MaxIndexDiff"},
        {"General", "WordsCapacity"},
        {"General", "WordsForceSpeak"},
        {"General", "WordsAverageLength"},
        {"General", "UseInternalVoices"}};
    // Comparing whole sets catches an extra or misspelt key as well as a missing one.
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(entries.at({"General", "UseInternalVoices"}), "1");

    // Each key carries a note on the line above it.
    const auto lines = SplitLines(sample);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line with '=' in it is not empty, so looking at its first character is valid. Two keys
        // in a row fail, since the second has a key above it, not a note.
        if (lines[i].find('=') != std::string::npos && lines[i][0] != ';') {
            EXPECT_TRUE(i > 0 && lines[i - 1].rfind(";", 0) == 0) << "no note above " << lines[i];
        }
    }

    // Read after Open, as the screen reader does, the file changes nothing.
    TempDir dir("e2e");
    auto backend = MakeNativeBackend(dir);
    Emulator emulator(dir, {"--instant"});
    const std::string port = backend->AttachLine(emulator.Link());
    // The two "get" commands surround "settings", so their output shows the values on either side
    // of the load.
    const HostRun run =
        backend->RunHost({"open", port, "get", "settings", NIVORA_SAMPLE_SETTINGS, "get", "close"});
    emulator.StopAndReadTrace();
    std::map<std::string, std::string> before, after;
    bool settingsRead = false;
    for (const std::string& line : run.lines) {
        // This answer divides the output: `Key=Value` lines ahead of it go to `before`, later ones
        // to `after`. It has no '=' and lands in neither.
        if (line == "settings 0") settingsRead = true;
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            (settingsRead ? after : before)[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // Without that answer every value would be in `before`, and the comparison below would say
    // nothing about the file.
    ASSERT_TRUE(settingsRead) << run.errors;
    EXPECT_EQ(after, before);
    for (const auto& [key, value] : entries) {
        // The host's lines carry no section, so keys are matched by name alone; those that "get"
        // doesn't print are passed over.
        if (before.count(key.second) != 0) EXPECT_EQ(value, before.at(key.second)) << key.second;
    }
}

// Runs the packing script into a scratch directory, unpacks the archive there and compares the
// contents with the build and the sources.
TEST(ReleaseBundle, PacksTheDllTheSampleSettingsAndTheTextsUnderTheVersion) {
    TempDir dir("e2e");
    SpawnOptions dist;
    dist.argv = {NIVORA_DIST_SCRIPT, "--out", dir.Path()};
    dist.environment = {{"NIVORA_WIN32_BUILD_DIR", NIVORA_WIN32_BUILD_DIR_PATH}};
    // Output goes to files because RunToEnd does not drain a pipe; the error file also supplies
    // the failure message.
    dist.stdoutPath = dir.File("dist.out");
    dist.stderrPath = dir.File("dist.err");
    ASSERT_EQ(RunToEnd(dist, kToolTimeout), 0) << ReadFile(dist.stderrPath);

    const std::string name = std::string("nivora-win32-") + NIVORA_PROJECT_VERSION;
    SpawnOptions unpack;
    // chdir makes the relative archive name resolve in the scratch directory and the contents land
    // there.
    unpack.argv = {"cmake", "-E", "chdir", dir.Path(), "cmake", "-E", "tar", "xf", name + ".zip"};
    unpack.stdoutPath = dir.File("unpack.out");
    unpack.stderrPath = dir.File("unpack.err");
    ASSERT_EQ(RunToEnd(unpack, kToolTimeout), 0) << ReadFile(unpack.stderrPath);

    const std::string bundle = dir.File(name);
    EXPECT_EQ(ReadFile(bundle + "/nivora.dll"),
              ReadFile(std::string(NIVORA_WIN32_BUILD_DIR_PATH) + "/nivora.dll"));
    // Compared as entries, not bytes, so the packed copy may differ from the source in line ends
    // and notes.
    EXPECT_EQ(IniEntries(ReadFile(bundle + "/nivora.ini")),
              IniEntries(ReadFile(NIVORA_SAMPLE_SETTINGS)));
    const std::string readme = ReadFile(bundle + "/README.txt");
    EXPECT_NE(readme.find("Installing"), std::string::npos);
    EXPECT_NE(readme.find("Troubleshooting"), std::string::npos);
    EXPECT_NE(readme.find("[Diagnostics]"), std::string::npos) << "how to switch the log on";
    // The line end is part of the search, so a longer version that merely begins with this one
    // doesn't match.
    EXPECT_NE(readme.find(std::string("Version ") + NIVORA_PROJECT_VERSION + "\r\n"),
              std::string::npos);
    // Any '@' at all fails this, so the README can't hold one for another purpose either.
    EXPECT_EQ(readme.find('@'), std::string::npos) << "a placeholder left in the README";
    // Windows line ends in the texts, every one of them.
    for (const std::string& text : {readme, ReadFile(bundle + "/nivora.ini")}) {
        std::size_t lf = 0, crlf = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\n') continue;
            ++lf;
            // "a\r\nb\n" counts 2 line feeds but 1 pair, so the text fails.
            if (i > 0 && text[i - 1] == '\r') ++crlf;
        }
        // An empty text would pass the equality below with 0 and 0, and ReadFile returns just that
        // for a file it can't open.
        EXPECT_GT(lf, 0u);
        EXPECT_EQ(crlf, lf);
    }
}

}  // namespace nivora::e2e

// settings-dump: the settings keys of one or more INI files as the
// native profile reader answers them, in the format of the Windows program
// tests/settings/win32/settings_dump.c, whose output it is compared with.
//
//   settings-dump [--chain] FILE...
//
// The keys go to the profile seam in one list per file, with the sections,
// keys and defaults that ReadSettings uses, texts into 128 bytes (the log's
// path into 260), so that the one-pass reader is what is compared; numbers
// are printed as the unsigned 32-bit answer, before any narrowing to a
// field's width. The defaults are the values Open leaves; with --chain each
// file's answers are the defaults of the next, except for the two
// [Diagnostics] keys, which ReadSettings asks afresh every time. After the
// answers, one line per key tells whether the file gave it a value
// ("Section/Key.found=1"), as the log's account of the keys found has it.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/profile.h"

namespace {

constexpr std::uint32_t kTextCapacity = 128;
constexpr std::uint32_t kLogPathCapacity = 260;

struct Setting {
    const char* section;
    const char* key;
    bool isText;
    std::uint32_t openNumber;
    const char* openText;
    std::uint32_t capacity = kTextCapacity;
    bool chained = true;  // with --chain, the answer is the next file's default
};

constexpr std::array<Setting, 19> kSettings = {{
    {"DefaultValues", "Volume", false, 6, nullptr},
    {"DefaultValues", "Speed", false, 6, nullptr},
    {"DefaultValues", "Pitch", false, 50, nullptr},
    {"DefaultValues", "Punctuation", false, 5, nullptr},
    {"DefaultValues", "UpperCasePitchIncrement", false, 40, nullptr},
    {"DefaultValues", "VoiceName", true, 0, "Paul"},
    {"DefaultValues", "Language", true, 0, "English"},
    {"General", "VolumeIncrease", false, 1, nullptr},
    {"General", "PitchIncrease", false, 1, nullptr},
    {"General", "SpeedIncrease", false, 1, nullptr},
    {"General", "MinWordsInClause", false, 10, nullptr},
    {"General", "MaxWordsInClause", false, 20, nullptr},
    {"General", "MaxIndexDiff", false, 10, nullptr},
    {"General", "WordsCapacity", false, 100, nullptr},
    {"General", "WordsForceSpeak", false, 50, nullptr},
    {"General", "WordsAverageLength", false, 20, nullptr},
    {"General", "UseInternalVoices", false, 0, nullptr},
    {"Diagnostics", "LogFile", true, 0, "", kLogPathCapacity, false},
    {"Diagnostics", "LogWire", false, 0, nullptr, kTextCapacity, false},
}};

struct Answers {
    std::array<std::uint32_t, kSettings.size()> numbers{};
    std::array<std::array<char, kLogPathCapacity>, kSettings.size()> texts{};
    std::array<bool, kSettings.size()> found{};
};

// The defaults of every key (`all`), or of those ReadSettings asks afresh.
void RestoreOpenValues(Answers& answers, bool all = true) {
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        if (!all && kSettings[i].chained) continue;
        answers.numbers[i] = kSettings[i].openNumber;
        if (kSettings[i].isText) std::strcpy(answers.texts[i].data(), kSettings[i].openText);
    }
}

// All seventeen keys in one read of the file, as ReadSettings asks for them;
// the field is both default and destination.
void ReadFile(const char* path, Answers& answers) {
    namespace platform = nivora::platform;
    std::array<platform::ProfileQuery, kSettings.size()> queries;
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        const Setting& s = kSettings[i];
        queries[i] =
            s.isText ? platform::TextQuery(s.section, s.key, answers.texts[i].data(), s.capacity)
                     : platform::NumberQuery(s.section, s.key, answers.numbers[i]);
    }
    platform::ProfileRead(path, queries.data(), queries.size());
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        if (!kSettings[i].isText) answers.numbers[i] = queries[i].number;
        answers.found[i] = queries[i].found;
    }
}

void Print(int index, const Answers& answers) {
    std::printf("file %d\n", index);
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        const Setting& s = kSettings[i];
        if (s.isText) {
            std::printf("%s/%s=%s\n", s.section, s.key, answers.texts[i].data());
        } else {
            std::printf("%s/%s=%u\n", s.section, s.key, answers.numbers[i]);
        }
    }
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        std::printf("%s/%s.found=%d\n", kSettings[i].section, kSettings[i].key,
                    answers.found[i] ? 1 : 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool chain = false;
    if (argc > 1 && std::string(argv[1]) == "--chain") {
        chain = true;
        first = 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: settings-dump [--chain] FILE...\n");
        return 2;
    }
    Answers answers;
    RestoreOpenValues(answers);
    for (int i = first; i < argc; ++i) {
        RestoreOpenValues(answers, !chain);
        ReadFile(argv[i], answers);
        Print(i - first, answers);
    }
    return 0;
}

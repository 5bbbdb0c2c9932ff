// ReadSettings: the host's INI file overriding the defaults that Open
// restored. Every key goes to the profile reader in one list, in order, with
// its field's value as the default, so a missing key keeps the field as it
// was; UseInternalVoices alone falls back to 0. A new key is one more row of
// the list in ReadSettings. The section [Diagnostics] switches the
// diagnostic log (diagnostics/log.h) and sets no field. The file is read
// once: the log's account of which keys it holds comes from the same read,
// so a file that changes, or a path that gives its content only once, is
// never read a second time.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "diagnostics/log.h"
#include "interface/tts_interface.h"
#include "platform/profile.h"

namespace nivora {

namespace {

constexpr char kDefaultValues[] = "DefaultValues";
constexpr char kGeneral[] = "General";
constexpr char kDiagnostics[] = "Diagnostics";

// How the profile reader's answer lands in a field.
enum class Store : std::uint8_t {
    kWhole,    // a 32-bit field takes the unsigned answer bit for bit
    kLowHalf,  // a 16-bit field keeps the low half of the answer
    kFlag,     // 1 when the answer is exactly 1, else 0
    kText,     // the reader writes the field itself
};

// One key of the settings file and the field it feeds.
struct Setting {
    platform::ProfileQuery query;
    Store store;
    std::int32_t* wideField;    // kWhole, kFlag
    std::uint16_t* shortField;  // kLowHalf
};

Setting Whole(const char* section, const char* key, std::int32_t& field) {
    const auto current = static_cast<std::uint32_t>(field);
    return {platform::NumberQuery(section, key, current), Store::kWhole, &field, nullptr};
}

// The default is the field widened without sign.
Setting LowHalf(const char* section, const char* key, std::uint16_t& field) {
    return {platform::NumberQuery(section, key, field), Store::kLowHalf, nullptr, &field};
}

// The default is the constant 0, not the field.
Setting Flag(const char* section, const char* key, std::int32_t& field) {
    return {platform::NumberQuery(section, key, 0), Store::kFlag, &field, nullptr};
}

// The field is both the default text and the destination.
template <std::size_t N>
Setting Text(const char* section, const char* key, char (&field)[N]) {
    return {platform::TextQuery(section, key, field, static_cast<std::uint32_t>(N)), Store::kText,
            nullptr, nullptr};
}

void StoreAnswer(const Setting& setting, const platform::ProfileQuery& answer) {
    switch (setting.store) {
        case Store::kWhole: *setting.wideField = static_cast<std::int32_t>(answer.number); break;
        case Store::kLowHalf:
            *setting.shortField = static_cast<std::uint16_t>(answer.number & 0xFFFF);
            break;
        case Store::kFlag: *setting.wideField = answer.number == 1 ? 1 : 0; break;
        case Store::kText: break;
    }
}

// One read of the file for all the settings, then each answer into its
// field; `found` tells, key by key, whether the file gave it a value.
template <std::size_t N>
void ReadAll(const char* path, const Setting (&settings)[N], bool (&found)[N]) {
    platform::ProfileQuery queries[N];
    for (std::size_t i = 0; i < N; ++i) queries[i] = settings[i].query;
    platform::ProfileRead(path, queries, N);
    for (std::size_t i = 0; i < N; ++i) {
        StoreAnswer(settings[i], queries[i]);
        found[i] = queries[i].found;
    }
}

// Which keys the file holds, for the diagnostic log: one line per section.
template <std::size_t N>
void RecordKeysFound(const Setting (&settings)[N], const bool (&found)[N]) {
    for (std::size_t first = 0; first < N;) {
        const char* section = settings[first].query.section;
        char names[diagnostics::kEventTextSize] = "";
        std::size_t length = 0;
        std::size_t next = first;
        for (; next < N && settings[next].query.section == section; ++next) {
            if (!found[next]) continue;
            const int added = std::snprintf(names + length, sizeof names - length, "%s%s",
                                            length == 0 ? "" : ", ", settings[next].query.key);
            if (added > 0) length += static_cast<std::size_t>(added);
            if (length >= sizeof names) length = sizeof names - 1;
        }
        diagnostics::Record("keys found in [%s]: %s", section, length == 0 ? "none" : names);
        first = next;
    }
}

}  // namespace

std::int32_t TTSInterface::ReadSettings(const char* path) {
    // No file, nothing read: on Windows a null name would read win.ini.
    if (path == nullptr) return 0;
    // No more of the path is read than the event can hold: a host may pass any length.
    diagnostics::Record("ReadSettings \"%.*s\"", static_cast<int>(diagnostics::kEventTextSize),
                        path);
    // The log's switches: empty and 0 unless the file names them.
    char logFile[diagnostics::kLogPathSize] = "";
    std::int32_t logWire = 0;
    const Setting settings[] = {
        Whole(kDefaultValues, "Volume", volume),
        Whole(kDefaultValues, "Speed", speed),
        Whole(kDefaultValues, "Pitch", pitch),
        LowHalf(kDefaultValues, "Punctuation", punctuation),
        LowHalf(kDefaultValues, "UpperCasePitchIncrement", upperCasePitchIncrement),
        Text(kDefaultValues, "VoiceName", voiceName),
        Text(kDefaultValues, "Language", language),
        LowHalf(kGeneral, "VolumeIncrease", volumeIncrease),
        LowHalf(kGeneral, "PitchIncrease", pitchIncrease),
        LowHalf(kGeneral, "SpeedIncrease", speedIncrease),
        Whole(kGeneral, "MinWordsInClause", minWordsInClause),
        Whole(kGeneral, "MaxWordsInClause", maxWordsInClause),
        Whole(kGeneral, "MaxIndexDiff", maxIndexDiff),
        LowHalf(kGeneral, "WordsCapacity", wordsCapacity),
        LowHalf(kGeneral, "WordsForceSpeak", wordsForceSpeak),
        LowHalf(kGeneral, "WordsAverageLength", wordsAverageLength),
        Flag(kGeneral, "UseInternalVoices", useInternalVoices),
        Text(kDiagnostics, "LogFile", logFile),
        Whole(kDiagnostics, "LogWire", logWire),
    };
    bool found[sizeof settings / sizeof settings[0]];
    ReadAll(path, settings, found);
    diagnostics::ApplySettings(logFile, static_cast<std::uint32_t>(logWire));
    if (diagnostics::IsOn()) RecordKeysFound(settings, found);
    return 0;
}

}  // namespace nivora

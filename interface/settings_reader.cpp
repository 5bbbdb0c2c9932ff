// ReadSettings: the host's INI file overriding the defaults that Open
// restored. Each key is one read of the file; a missing key keeps the
// field's value, except UseInternalVoices, which falls back to 0.
#include "interface/tts_interface.h"
#include "platform/profile.h"

namespace nivora {

namespace {

constexpr char kDefaultValues[] = "DefaultValues";
constexpr char kGeneral[] = "General";

// The profile reader answers in 32 bits; these fields keep the low half.
void ReadShort(const char* section, const char* key, std::uint16_t& field, const char* path) {
    field =
        static_cast<std::uint16_t>(platform::ProfileReadInt(section, key, field, path) & 0xFFFF);
}

// Signed fields take the unsigned answer bit for bit.
void ReadLong(const char* section, const char* key, std::int32_t& field, const char* path) {
    const auto current = static_cast<std::uint32_t>(field);
    field = static_cast<std::int32_t>(platform::ProfileReadInt(section, key, current, path));
}

template <std::size_t N>
void ReadText(const char* section, const char* key, char (&field)[N], const char* path) {
    platform::ProfileReadString(section, key, field, field, static_cast<std::uint32_t>(N), path);
}

}  // namespace

std::int32_t TTSInterface::ReadSettings(const char* path) {
    ReadLong(kDefaultValues, "Volume", volume, path);
    ReadLong(kDefaultValues, "Speed", speed, path);
    ReadLong(kDefaultValues, "Pitch", pitch, path);
    ReadShort(kDefaultValues, "Punctuation", punctuation, path);
    ReadShort(kDefaultValues, "UpperCasePitchIncrement", upperCasePitchIncrement, path);
    ReadText(kDefaultValues, "VoiceName", voiceName, path);
    ReadText(kDefaultValues, "Language", language, path);
    ReadShort(kGeneral, "VolumeIncrease", volumeIncrease, path);
    ReadShort(kGeneral, "PitchIncrease", pitchIncrease, path);
    ReadShort(kGeneral, "SpeedIncrease", speedIncrease, path);
    ReadLong(kGeneral, "MinWordsInClause", minWordsInClause, path);
    ReadLong(kGeneral, "MaxWordsInClause", maxWordsInClause, path);
    ReadLong(kGeneral, "MaxIndexDiff", maxIndexDiff, path);
    ReadShort(kGeneral, "WordsCapacity", wordsCapacity, path);
    ReadShort(kGeneral, "WordsForceSpeak", wordsForceSpeak, path);
    ReadShort(kGeneral, "WordsAverageLength", wordsAverageLength, path);
    useInternalVoices =
        platform::ProfileReadInt(kGeneral, "UseInternalVoices", 0, path) == 1 ? 1 : 0;
    return 0;
}

}  // namespace nivora

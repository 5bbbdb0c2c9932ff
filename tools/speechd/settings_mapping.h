// speech-dispatcher's voice settings and how they reach the device. The
// daemon sends rate, pitch and volume from -100 to 100, 0 being the normal
// value; the driver's ranges are narrower (speed and volume 0..9, pitch
// 0..99). Each half of the scale is stretched linearly: 0 gives the voice's
// own value, 100 the driver's upper bound and -100 its lower bound, rounded to
// the nearest step.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "driver.h"

namespace nivora::speechd {

constexpr int kSettingMin = -100;
constexpr int kSettingMax = 100;

// The settings of the daemon's SET blocks, as last received.
struct SpeechSettings {
    int rate = 0;
    int pitch = 0;
    int volume = 0;
    // male1..3, female1..3, child_male, child_female; empty for none
    std::string voiceType = "male1";
    std::string synthesisVoice;            // a name from LIST VOICES; empty for none
    std::string punctuationMode = "none";  // none, some, most, all
    std::string capitalLetters = "none";   // none, spell, icon
    std::string spellingMode = "off";      // on, off
    std::string language;                  // a language tag; empty for none
    int pitchRange = 0;                    // received and kept; the device has no pitch range
};

// Applies one "key=value" line of a SET block. A number outside -100..100 is
// taken as its bound; a value that is no number or not one of its setting's
// words, a line without '=' or an unknown key changes nothing and gives false.
bool ApplySetting(const std::string& line, SpeechSettings* settings);

// What the driver offers, read once after the device is opened.
struct VoiceCatalogue {
    std::vector<std::string> voices;  // in the driver's order
    std::string defaultVoice;         // the driver's default (a settings file may change it)
    VoiceValues defaultValues;        // the default voice's values, settings file included
    std::map<std::string, VoiceValues> valuesOfVoice;
    DriverRanges ranges;
    std::uint32_t upperCasePitchIncrement = 0;
    std::string language;  // the tag of the language the device speaks: "en"
};

// The tag of a language the driver names ("English" -> "en"); English, the
// device's language, for a name not known.
std::string LanguageTagOf(const std::string& languageName);

// As speech-dispatcher matches a language: the whole tag, or its part before
// a '-' ("en" finds "en-US"), case ignored.
bool LanguageMatches(const std::string& wanted, const std::string& language);

// Whether two tags name one language, whatever their regions ("en-US" and
// "en-GB", "en" and "EN"): the device speaks its language whatever the region.
bool SameLanguage(const std::string& a, const std::string& b);

// Reads the catalogue from an opened driver.
VoiceCatalogue ReadCatalogue(Driver& driver);

// The settings in the driver's terms.
struct DeviceSettings {
    std::string voice;
    std::uint32_t speed = 0;
    std::uint32_t pitch = 0;
    std::uint32_t volume = 0;
    std::uint32_t capitalPitch = 0;  // a capital said at a raised pitch

    bool operator==(const DeviceSettings& other) const {
        return voice == other.voice && speed == other.speed && pitch == other.pitch &&
               volume == other.volume;
    }
};

// The voice speech-dispatcher asks for: the synthesis voice when it names a
// voice of the driver (case ignored), otherwise the voice type's built-in
// voice, otherwise the driver's default voice; a synthesis voice the driver
// does not have is the default voice too. male1, the daemon's default
// type, is the driver's default voice, so that a settings file's choice holds.
std::string ChooseVoice(const SpeechSettings& settings, const VoiceCatalogue& catalogue);

// -100..100 onto lo..hi around `normal` (see the top of this file).
std::uint32_t MapSetting(int value, std::int32_t normal, ValueRange range);

DeviceSettings MapSettings(const SpeechSettings& settings, const VoiceCatalogue& catalogue);

}  // namespace nivora::speechd

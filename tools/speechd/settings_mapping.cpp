/*
 * Turns the daemon's settings lines into the voice and numbers the device is given. ApplySetting
 * stores accepted values in a SpeechSettings without asking the driver, and ReadCatalogue gathers
 * what the driver offers. MapSettings joins the two: it chooses the voice first, because the
 * normal values that speed, pitch and volume are scaled around depend on it. No state is kept here
 * between calls; it all lives in the structs passed in.
 */
#include "settings_mapping.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace nivora::speechd {

namespace {

constexpr const char* kNoVoice = "NULL";  // the daemon's word for "no synthesis voice"

// The built-in voice for each of speech-dispatcher's voice types. Kit is the
// one woman's voice; JIMMY, high and quick, stands in for a boy.
struct VoiceTypeChoice {
    const char* voiceType;
    const char* voice;  // nullptr: the driver's default voice
};
// Read both by IsVoiceType, which decides what a "voice" line may say, and by ChooseVoice, so a
// row added here is accepted and mapped at once.
constexpr VoiceTypeChoice kVoiceTypes[] = {
    {"male1", nullptr}, {"male2", "DAVE"},  {"male3", "MIKE"},       {"female1", "Kit"},
    {"female2", "Kit"}, {"female3", "Kit"}, {"child_male", "JIMMY"}, {"child_female", "Kit"},
};

// Sizes come first because std::equal reads as many characters of b as a has. The casts keep
// tolower defined for bytes that are negative as char.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The driver's own spelling of `name`, when it has such a voice.
const std::string* FindVoice(const std::string& name, const VoiceCatalogue& catalogue) {
    for (const std::string& voice : catalogue.voices) {
        if (SameName(voice, name)) return &voice;
    }
    return nullptr;
}

bool IsOneOf(const std::string& value, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* word) { return value == word; });
}

bool IsVoiceType(const std::string& value) {
    return std::any_of(std::begin(kVoiceTypes), std::end(kVoiceTypes),
                       [&](const VoiceTypeChoice& choice) { return value == choice.voiceType; });
}

// Sets `*field` to `value` when it is one of the setting's words.
bool SetWord(const std::string& value, bool valid, std::string* field) {
    if (valid) *field = value;
    return valid;
}

// Empty text is refused up front, since strtol would read it as 0. Anything after the digits
// refuses as well: "50%" leaves the value alone. "250" becomes 100, and a number too big for long
// also ends at a bound, as strtol then gives LONG_MAX or LONG_MIN.
bool ParseSetting(const std::string& text, int* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0') return false;
    *value = static_cast<int>(std::clamp<long>(number, kSettingMin, kSettingMax));
    return true;
}

}  // namespace

bool ApplySetting(const std::string& line, SpeechSettings* settings) {
    // The first '=' splits, so a value may hold others. Nothing is trimmed: "rate =5" has the
    // unknown key "rate ".
    const auto equals = line.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "rate") return ParseSetting(value, &settings->rate);
    if (key == "pitch") return ParseSetting(value, &settings->pitch);
    if (key == "volume") return ParseSetting(value, &settings->volume);
    if (key == "pitch_range") return ParseSetting(value, &settings->pitchRange);
    if (key == "voice") return SetWord(value, IsVoiceType(value), &settings->voiceType);
    if (key == "punctuation_mode") {
        return SetWord(value, IsOneOf(value, {"none", "some", "most", "all"}),
                       &settings->punctuationMode);
    }
    if (key == "cap_let_recogn") {
        return SetWord(value, IsOneOf(value, {"none", "spell", "icon"}), &settings->capitalLetters);
    }
    if (key == "spelling_mode") {
        return SetWord(value, IsOneOf(value, {"on", "off"}), &settings->spellingMode);
    }
    // Any name is accepted, as there is no catalogue here to check it against; ChooseVoice deals
    // with one the driver lacks.
    if (key == "synthesis_voice") {
        settings->synthesisVoice = value == kNoVoice ? "" : value;
    } else if (key == "language") {
        settings->language = value == kNoVoice ? "" : value;
    } else {
        return false;
    }
    return true;
}

std::string LanguageTagOf(const std::string& languageName) {
    struct NamedLanguage {
        const char* name;
        const char* tag;
    };
    static constexpr NamedLanguage kLanguages[] = {
        {"English", "en"},
        {"American English", "en-US"},
        {"British English", "en-GB"},
        {"German", "de"},
        {"French", "fr"},
        {"Spanish", "es"},
        {"Italian", "it"},
    };
    for (const NamedLanguage& language : kLanguages) {
        if (SameName(languageName, language.name)) return language.tag;
    }
    // The fallback is the first row, so English has to stay there.
    return kLanguages[0].tag;
}

namespace {

std::string StemOf(const std::string& language) { return language.substr(0, language.find('-')); }

}  // namespace

// Not symmetric: "en" matches "en-US", but "en-US" does not match "en".
bool LanguageMatches(const std::string& wanted, const std::string& language) {
    return SameName(wanted, language) || SameName(wanted, StemOf(language));
}

bool SameLanguage(const std::string& a, const std::string& b) {
    return SameName(StemOf(a), StemOf(b));
}

namespace {

// A settings file may name the default voice by the start of its name, as
// the driver looks voices up: the first voice that begins with it.
std::string VoiceBeginningWith(const std::string& start, const std::vector<std::string>& voices) {
    // An empty start fits the first voice; a start that fits none is returned as it came.
    for (const std::string& voice : voices) {
        if (voice.size() >= start.size() && SameName(voice.substr(0, start.size()), start)) {
            return voice;
        }
    }
    return start;
}

}  // namespace

VoiceCatalogue ReadCatalogue(Driver& driver) {
    VoiceCatalogue catalogue;
    catalogue.voices = driver.VoiceNames();
    catalogue.defaultVoice = VoiceBeginningWith(driver.DefaultVoiceName(), catalogue.voices);
    catalogue.defaultValues = driver.DefaultValues();
    catalogue.ranges = driver.Ranges();
    catalogue.upperCasePitchIncrement = driver.UpperCasePitchIncrement();
    catalogue.language = LanguageTagOf(driver.Language());
    // Keyed by the driver's own spelling. MapSettings looks names up here with case counting,
    // which works because ChooseVoice returns the catalogue's spelling, not the daemon's. A voice
    // without values gets no entry.
    for (const std::string& voice : catalogue.voices) {
        if (auto values = driver.ValuesOfVoice(voice)) catalogue.valuesOfVoice[voice] = *values;
    }
    return catalogue;
}

std::string ChooseVoice(const SpeechSettings& settings, const VoiceCatalogue& catalogue) {
    if (!settings.synthesisVoice.empty()) {
        const std::string* voice = FindVoice(settings.synthesisVoice, catalogue);
        return voice != nullptr ? *voice : catalogue.defaultVoice;
    }
    // Reached only without a synthesis voice. male1 has no voice of its own and is passed over, so
    // it ends at the default below, as do an empty type and a type whose built-in voice the driver
    // lacks.
    for (const VoiceTypeChoice& choice : kVoiceTypes) {
        if (!SameName(settings.voiceType, choice.voiceType) || choice.voice == nullptr) continue;
        if (const std::string* voice = FindVoice(choice.voice, catalogue)) return *voice;
    }
    return catalogue.defaultVoice;
}

// With normal 5 in 0..9, a value of 50 gives 5 + 0.5 * 4 = 7, and -50 gives 5 - 0.5 * 5 = 2.5,
// which lround takes away from zero to 3. A normal value outside the range is first pulled to its
// nearer bound, and a maximum below the minimum counts as the minimum, since clamp needs ordered
// bounds.
std::uint32_t MapSetting(int value, std::int32_t normal, ValueRange range) {
    const double lo = range.min;
    const double hi = std::max(range.max, range.min);
    const double middle = std::clamp(static_cast<double>(normal), lo, hi);
    const double fraction = std::clamp(value, kSettingMin, kSettingMax) / double{kSettingMax};
    const double mapped =
        fraction >= 0 ? middle + fraction * (hi - middle) : middle + fraction * (middle - lo);
    return static_cast<std::uint32_t>(std::lround(mapped));
}

namespace {

// A capital's pitch: higher by the driver's increment within its range, or
// lower by it when the voice is already at the top.
std::uint32_t CapitalPitch(std::uint32_t pitch, const VoiceCatalogue& catalogue) {
    // With a range of 0..99 and an increment of 35, pitch 50 gives 85, 80 stops at 99, and 99 goes
    // down to 64. The comparison before the subtraction keeps the unsigned result from wrapping
    // below zero.
    const std::uint32_t increment = catalogue.upperCasePitchIncrement;
    const ValueRange range = catalogue.ranges.pitch;
    if (pitch < range.max) return std::min(range.max, pitch + increment);
    return pitch >= range.min + increment ? pitch - increment : range.min;
}

}  // namespace

DeviceSettings MapSettings(const SpeechSettings& settings, const VoiceCatalogue& catalogue) {
    DeviceSettings device;
    device.voice = ChooseVoice(settings, catalogue);
    // The default voice speaks with the defaults a settings file gave it;
    // another voice with its own.
    VoiceValues normal = catalogue.defaultValues;
    // A voice with no entry in the catalogue keeps the default voice's values.
    if (!SameName(device.voice, catalogue.defaultVoice)) {
        const auto found = catalogue.valuesOfVoice.find(device.voice);
        if (found != catalogue.valuesOfVoice.end()) normal = found->second;
    }
    device.speed = MapSetting(settings.rate, normal.speed, catalogue.ranges.speed);
    device.pitch = MapSetting(settings.pitch, normal.pitch, catalogue.ranges.pitch);
    device.volume = MapSetting(settings.volume, normal.volume, catalogue.ranges.volume);
    // Starts from the pitch just mapped, not the voice's normal one, so capitals follow the
    // daemon's pitch setting.
    device.capitalPitch = CapitalPitch(device.pitch, catalogue);
    return device;
}

}  // namespace nivora::speechd

// From what speech-dispatcher sends to what the device can say. Messages come
// as SSML in UTF-8; the device speaks printable ASCII and knows nothing of
// tags, entities or marks. Tags are stripped, entities decoded, marks kept in
// place for the speaking loop, and every character outside printable ASCII
// brought to an ASCII form or, failing that, a space: a word is never
// silently lost, and no byte the device would take as a command, a packet end
// or a cancel ever passes through.
#pragma once

#include <string>
#include <vector>

#include "symbol_names.h"

namespace nivora::speechd {

// How capital letters said alone are told apart (speech-dispatcher's
// cap_let_recogn): not at all, by the word "capital" before them, or, for
// want of a sound to play, at a raised pitch.
enum class Capitals { kNone, kSpell, kRaisePitch };

// What the settings ask of the text.
struct TextOptions {
    PunctuationLevel punctuation = PunctuationLevel::kNone;
    bool spelling = false;  // every character said by its name
    Capitals capitals = Capitals::kNone;
};

// The setting's word ("none", "some", "most", "all"; "none", "spell",
// "icon") as an option; anything else is none.
PunctuationLevel PunctuationLevelOf(const std::string& mode);
Capitals CapitalsOf(const std::string& mode);

// Device text holds these two bytes around a capital said at a raised pitch;
// the speaking loop puts the driver's pitch commands in their place.
constexpr char kRaisePitch = '\x0E';
constexpr char kRestorePitch = '\x0F';

// One item of a message: text to say, or a mark to report once it is reached.
struct SpokenItem {
    enum class Kind { kText, kMark };
    Kind kind = Kind::kText;
    std::string value;  // device text, or the mark's name

    bool operator==(const SpokenItem& other) const {
        return kind == other.kind && value == other.value;
    }
};

// An SSML message as device text and marks, in order. Runs of white space
// become one space; text items are never empty. Work and memory are linear
// in the length of the message, whatever its markup.
std::vector<SpokenItem> SpokenItemsOfSsml(const std::string& ssml, const TextOptions& options = {});

// UTF-8 text (no markup) as device text: printable ASCII passes, accented
// letters become their base letters, typographic punctuation its ASCII form,
// symbols named at `level` or below their names, control characters and
// anything else a space. Invalid UTF-8 bytes count as anything else.
std::string ToDeviceText(const std::string& utf8, PunctuationLevel level = PunctuationLevel::kNone);

// A CHAR message: the character, or for a symbol and space its name
// ("comma", "space", "pound"), so that a lone symbol is heard at all; a
// capital letter as `capitals` asks; a character with neither a name nor a
// form the device can say by its number ("character 416"). Never empty for
// one character.
std::string CharacterToSay(const std::string& utf8Character, Capitals capitals = Capitals::kNone);

// A KEY message: speech-dispatcher's key name said as words ("shift_a" ->
// "shift a", "kp--" -> "keypad minus"); a key that is one character is said
// as CharacterToSay says it.
std::string KeyToSay(const std::string& keyName, Capitals capitals = Capitals::kNone);

// A SOUND_ICON message: the icon's name, said as words.
std::string SoundIconToSay(const std::string& iconName);

}  // namespace nivora::speechd

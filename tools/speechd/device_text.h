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

namespace nivora::speechd {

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
// become one space; text items are never empty.
std::vector<SpokenItem> SpokenItemsOfSsml(const std::string& ssml);

// UTF-8 text (no markup) as device text: printable ASCII passes, accented
// letters become their base letters, typographic punctuation its ASCII form,
// control characters and anything else a space. Invalid UTF-8 bytes count as
// anything else.
std::string ToDeviceText(const std::string& utf8);

// A CHAR message: the character, or for punctuation and space its name
// ("comma", "space"), so that a lone symbol is heard at all.
std::string CharacterToSay(const std::string& utf8Character);

// A KEY message: speech-dispatcher's key name said as words ("shift_a" ->
// "shift a", "kp-enter" -> "kp enter"); a key that is one character is said
// as CharacterToSay says it.
std::string KeyToSay(const std::string& keyName);

// A SOUND_ICON message: the icon's name, said as words.
std::string SoundIconToSay(const std::string& iconName);

}  // namespace nivora::speechd

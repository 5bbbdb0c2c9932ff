/*
 * Picks complete commands out of the bytes sent and keeps the newest value for each letter, ready
 * to be written out again. NoteSentByte carries a half-read command from one call to the next, so
 * bytes must come in the order sent. WriteLastingCommands leaves the record unchanged.
 */
#include "link/lasting_commands.h"

namespace nivora::link_internal {

namespace {

constexpr std::uint8_t kNotReading = 0;
constexpr std::uint8_t kTens = 10;

int EntryOf(std::uint8_t letter) { return (letter | 0x20) - 'a'; }  // 'A' and 'a' share one

void Remember(LastingCommands& commands, std::uint8_t letter) {
    if (letter == kIndexLetter) return;  // a mark is a place in the text, not a setting
    const int entry = EntryOf(letter);
    commands.letter[entry] = letter;
    commands.value[entry] = commands.digits;
}

std::uint32_t WriteCommand(const LastingCommands& commands, int entry, std::uint8_t* out) {
    std::uint32_t length = 0;
    const std::uint8_t value = commands.value[entry];
    out[length++] = kCommandStart;
    // 42 goes out as '4' then '2', 7 as a single digit, even if it was first sent as 07.
    if (value >= kTens) out[length++] = static_cast<std::uint8_t>('0' + value / kTens);
    out[length++] = static_cast<std::uint8_t>('0' + value % kTens);
    out[length++] = commands.letter[entry];
    out[length++] = kPacketEnd;
    return length;
}

}  // namespace

void ForgetLastingCommands(LastingCommands& commands) { commands = LastingCommands{}; }

// A command is control-A, one or two digits and a letter; `digits` holds
// the value read so far.
void NoteSentByte(LastingCommands& commands, std::uint8_t byte) {
    if (byte == kCommandStart) {
        commands.inCommand = 1;
        commands.digits = 0;
        return;
    }
    if (commands.inCommand == kNotReading) return;
    // The control-A is counted too: after control-A, '4', '2', inCommand is 3 and digits is 4 * 10
    // + 2 = 42.
    const int digitsRead = commands.inCommand - 1;
    if (IsDigitByte(byte) && digitsRead < kMostCommandDigits) {
        commands.digits = static_cast<std::uint8_t>(commands.digits * kTens + (byte - '0'));
        ++commands.inCommand;
        return;
    }
    // A letter with no digit before it ends the command with nothing remembered, as does a digit
    // too many.
    if (IsLetterByte(byte) && digitsRead > 0) Remember(commands, byte);
    commands.inCommand = kNotReading;
}

std::uint32_t WriteLastingCommands(const LastingCommands& commands, std::uint8_t* out) {
    const int first[] = {EntryOf(kModeLetter), EntryOf(kVoiceLetter)};
    std::uint32_t length = 0;
    for (int entry : first) {
        // The letter marks an entry as sent; the value cannot, since 0 is a value like others.
        if (commands.letter[entry] != 0) length += WriteCommand(commands, entry, out + length);
    }
    for (int entry = 0; entry < kLetters; ++entry) {
        if (entry == first[0] || entry == first[1] || commands.letter[entry] == 0) continue;
        length += WriteCommand(commands, entry, out + length);
    }
    return length;
}

}  // namespace nivora::link_internal

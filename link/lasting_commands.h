// The device's lasting settings as the link last sent them: for each command
// letter but the index mark, the last command's value. A synthesizer that
// was switched off and on, or an adapter plugged back in, has lost them; the
// link sends them again once it has the port back.
#pragma once

#include <cstdint>

#include "common/device_bytes.h"

namespace nivora::link_internal {

// The most bytes WriteLastingCommands writes: one command of every letter,
// each control-A, two digits, the letter and a packet end.
constexpr std::uint32_t kLastingCommandsBytes = kLetters * (1 + kMostCommandDigits + 2);

// All zero at load: nothing sent yet.
struct LastingCommands {
    std::uint8_t letter[kLetters];  // as last sent (its case); 0: none sent
    std::uint8_t value[kLetters];
    // The command being read, byte by byte, as the link accepts it.
    std::uint8_t inCommand;  // 0: no command; else the number of bytes read of it
    std::uint8_t digits;
};

// Forgets every setting: a fresh opening resets the device.
void ForgetLastingCommands(LastingCommands& commands);

// Follows one byte the link accepted for the device.
void NoteSentByte(LastingCommands& commands, std::uint8_t byte);

// Writes every remembered command in the form the device reads, each ended
// by a packet end: the mode and the voice first, since a voice brings its
// own speed, pitch and volume, then the other letters in order. Returns the
// bytes written, at most kLastingCommandsBytes.
std::uint32_t WriteLastingCommands(const LastingCommands& commands, std::uint8_t* out);

}  // namespace nivora::link_internal

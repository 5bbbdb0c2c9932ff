// Bytes, limits and built-in values of the synthesizer's line protocol, as the
// device sees them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nivora::emulator {

// A zero byte ends a packet; the device starts speaking what it holds.
constexpr std::uint8_t kPacketEnd = 0x00;
// Control-A opens a command: one or two decimal digits, then a letter.
constexpr std::uint8_t kCommandStart = 0x01;
// Silences the device at once; it is acted on wherever it arrives, even inside a packet.
constexpr std::uint8_t kCancelByte = 0x18;
// Control-A followed directly by '@' is the full reset the driver sends first at open.
constexpr std::uint8_t kResetLetter = '@';

// Command letters the device knows. Letters are case-sensitive: the driver
// sends exactly these, so a wrong case shows up as an unknown command.
constexpr char kSpeedLetter = 's';
constexpr char kPitchLetter = 'p';
constexpr char kVolumeLetter = 'v';
constexpr char kVoiceLetter = 'O';
constexpr char kIndexLetter = 'i';

// Largest value a command's one or two digits can spell; also the largest index mark.
constexpr int kMaxCommandValue = 99;
constexpr int kMaxCommandDigits = 2;

constexpr int kMaxSpeed = 9;
constexpr int kMaxPitch = 99;
constexpr int kMaxVolume = 9;
constexpr int kVoiceCount = 8;

// What the device is set to after power-up or a full reset (the first voice's values).
constexpr int kDefaultSpeed = 6;
constexpr int kDefaultPitch = 50;
constexpr int kDefaultVolume = 6;
constexpr int kDefaultVoice = 0;

// The device's buffer is finite; a packet longer than this is spoken as far as it got.
constexpr std::size_t kMaxPacketBytes = 1024;

}  // namespace nivora::emulator

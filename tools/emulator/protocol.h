// Bytes, limits and built-in values of the synthesizer's line protocol, as the
// device sees them.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes themselves (packet end, control-A, cancel, the reset and index
// letters), shared with the driver.
#include "common/device_bytes.h"

namespace nivora::emulator {

// Command letters the device knows. Letters are case-sensitive: the driver
// sends exactly these, so a wrong case shows up as an unknown command.
constexpr char kSpeedLetter = 's';
constexpr char kPitchLetter = 'p';
constexpr char kVolumeLetter = 'v';
constexpr char kVoiceLetter = 'O';

// Largest value a command's one or two digits can spell; also the largest index mark.
constexpr int kMaxCommandValue = 99;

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

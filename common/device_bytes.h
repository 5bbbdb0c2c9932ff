// The synthesizer's byte language, as the device reads it. The link, the wire
// notation, the diagnostic log and the emulator all name these bytes from
// here.
#pragma once

#include <cstdint>

namespace nivora {

constexpr std::uint8_t kPacketEnd = 0x00;     // ends a packet: speak what you hold
constexpr std::uint8_t kCommandStart = 0x01;  // begins a control-A command
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kCancelByte = 0x18;    // silence at once, wherever it arrives
constexpr std::uint8_t kDeviceByte19 = 0x19;  // passed through for the device
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kLastPrintable = 0x7E;

// A command is control-A, one or two decimal digits and a letter; control-A
// followed directly by '@' is the full reset.
constexpr std::uint8_t kResetLetter = '@';
constexpr std::uint8_t kIndexLetter = 'i';
constexpr std::uint8_t kModeLetter = 'B';   // the mode the driver speaks in
constexpr std::uint8_t kVoiceLetter = 'O';  // a voice, with its own speed, pitch and volume
constexpr int kMostCommandDigits = 2;
constexpr int kLetters = 26;

// The device echoes an index mark as one byte, the mark's last two decimal
// digits; the host's numbering goes past that.
constexpr std::uint32_t kIndexMarkRange = 100;
constexpr std::uint8_t kHighestIndexByte = kIndexMarkRange - 1;

constexpr bool IsDigitByte(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
constexpr bool IsLetterByte(std::uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}
constexpr bool IsPrintableByte(std::uint8_t byte) {
    return byte >= kFirstPrintable && byte <= kLastPrintable;
}

}  // namespace nivora

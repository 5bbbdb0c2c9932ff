// The wire notation: the synthesizer's bytes as a person reads them. The
// driver's diagnostic log and the emulator's trace both show the line in it,
// so a user's log and an emulator session read alike:
//
//   "Hello, world"   printable text (0x20..0x7E), '"' and '\' escaped
//   <5s> <40p> <6B>  a control-A command, its digits and letter as sent
//   <mark 12>        an index-mark command (control-A, digits, 'i')
//   <reset>          the full reset, control-A '@'
//   <end>            the packet end, 0x00
//   <cancel>         the cancel byte, 0x18
//   <x0d>            any other byte (a control-A that starts no command too)
//
// Tokens are separated by one space. Rendering allocates nothing, so the
// driver can use it on its fixed buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nivora {

// The longest a byte can render to, separator included (a lone cancel byte):
// kWireNotationCharsPerByte * count + 1 always holds the whole notation.
constexpr std::size_t kWireNotationCharsPerByte = 9;

// Writes `count` bytes in the wire notation into `out`, always terminated
// when `capacity` is not 0. A notation that does not fit is cut and ends
// with "...". Returns the length written.
std::size_t RenderWireNotation(const std::uint8_t* bytes, std::size_t count, char* out,
                               std::size_t capacity);

}  // namespace nivora

// The link: the driver's one path to and from the synthesizer. It owns the
// serial port from opening to closing and one outgoing packet, and never
// reports a failure: it retries, recovers and at the end gives up silently,
// so that a bad line can never take speech away from the host with an error
// it cannot handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/device_bytes.h"

namespace nivora {

constexpr std::size_t kPacketCapacity = 256;

// Opens the named port and sets its line up for the synthesizer. The packet
// and the space and cancel rules start afresh first, and a port still open
// from an earlier opening is closed. False when the port cannot be opened;
// the link is closed then.
bool OpenLink(const char* portName);

// Releases the port; the link is closed until the next OpenLink.
void CloseLink();

// Whether a port is open and the link's operations reach it.
bool LinkIsOpen();

// False from the moment a writer gave up on the device until a write goes
// through again (or the link is opened or closed anew). Meanwhile each write
// is tried once, briefly, so that a device that is off, unplugged or stuck
// never holds the host for long; nothing is spoken twice or dropped for it
// beyond what a failed write always means.
bool DeviceIsAnswering();

// Silences the synthesizer at once: what is queued for it and what it sent
// back are thrown away, the packet being collected is dropped, the cancel
// byte goes out past the packet, and the space and cancel rules restart.
// With the link closed only the rules are rearmed.
void CancelSpeech();

// Filters one byte and collects it in the packet; a terminator writes the
// packet to the port. Only the low 8 bits of `byte` count.
void SendByte(std::int32_t byte);

// Writes one byte at once, past the packet and its rules.
void WriteDirect(std::int32_t byte);

// One index byte from the device, 0 to 99; -1 when there is none (closed
// port, failed read, nothing within the read time-out, or a byte above 99).
std::int32_t ReadByte();

// Holds the caller for `milliseconds`, as between two packets that the
// device needs time to act on.
void PauseSending(std::uint32_t milliseconds);

// Whether the device may see this byte at all.
bool IsDeviceByte(std::uint8_t byte);

}  // namespace nivora

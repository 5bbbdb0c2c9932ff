// The link: the driver's one path to and from the synthesizer. It owns the
// serial port from opening to closing and one outgoing packet, and never
// reports a failure to the host: it retries within bounds, keeps what the
// line did not take, and opens a port that went away again by its name, so
// that a bad line can never take speech away from the host with an error it
// cannot handle, nor hold the host's thread for long.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/device_bytes.h"

namespace nivora {

constexpr std::size_t kPacketCapacity = 256;

// Opens the port the host's text names (platform/port_name.h) and sets its
// line up for the synthesizer. The packet and the space and cancel rules
// start afresh first, and a port still open from an earlier opening is
// closed. False when the port cannot be opened; the link is closed then, and
// OpenProblem says why.
bool OpenLink(const char* portText);

// Why the last opening failed, in words a user can act on ("no such
// device", "permission denied: add yourself to the group dialout, ..."); the
// empty text after one that succeeded.
const char* OpenProblem();

// Releases the port; the link is closed until the next OpenLink.
void CloseLink();

// Whether the host has the link open: a port is open, or one that went away
// is being opened again by its name.
bool LinkIsOpen();

// Whether the port went away while open and is being opened again.
bool PortIsLost();

// False from the moment a writer gave up on the device until the line is
// seen taking bytes again (or the link is opened or closed anew), and while
// the port is lost. Meanwhile each write is tried once, briefly, so that a
// device that is off, unplugged or stuck never holds the host for long.
bool DeviceIsAnswering();

// Silences the synthesizer at once: what is queued for it and what it sent
// back are thrown away, the packet being collected is dropped, the cancel
// byte goes out past the packet, and the space and cancel rules restart.
// With the link closed only the rules are rearmed.
void CancelSpeech();

// Filters one byte and collects it in the packet; a terminator writes the
// packet to the port. Only the low 8 bits of `byte` count.
void SendByte(std::int32_t byte);

// Writes one byte at once, past the packet and its rules. A byte the line
// does not take at once stays pending and goes out before the next packet.
void WriteDirect(std::int32_t byte);

// One index byte from the device, 0 to 99; -1 when there is none (closed
// port, failed read, nothing within the read time-out, or a byte above 99).
// The poll is also when the link pushes bytes the line has not taken yet and
// opens a lost port again, since a host that waits for marks makes no other
// call.
std::int32_t ReadByte();

// Holds the caller for `milliseconds`, as between two packets that the
// device needs time to act on.
void PauseSending(std::uint32_t milliseconds);

// Whether the device may see this byte at all.
bool IsDeviceByte(std::uint8_t byte);

}  // namespace nivora

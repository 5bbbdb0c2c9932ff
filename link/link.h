// The link: the driver's one path to and from the synthesizer. It holds the
// open port and one outgoing packet, and never reports a failure: it retries,
// recovers and at the end gives up silently, so that a bad line can never
// take speech away from the host with an error it cannot handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/serial_port.h"

namespace nivora {

// Device bytes.
constexpr std::uint8_t kPacketEnd = 0x00;     // ends a packet: speak what you hold
constexpr std::uint8_t kCommandStart = 0x01;  // begins a control-A command
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kCancelByte = 0x18;    // silence at once
constexpr std::uint8_t kDeviceByte19 = 0x19;  // passed through for the device
constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kHighestIndexByte = 99;

constexpr std::size_t kPacketCapacity = 256;

// Retry policy of the two writers.
constexpr int kPacketWriteAttempts = 199;
constexpr std::uint32_t kPacketRetryPauseMs = 5;
constexpr int kDirectWriteAttempts = 9;
constexpr std::uint32_t kDirectRetryPauseMs = 1;
constexpr std::uint32_t kRecoveryPurge =
    platform::kPurgeTxAbort | platform::kPurgeTxClear | platform::kPurgeRxClear;

// Link state: one set for the loaded library.
extern platform::PortHandle portHandle;
extern std::int32_t portOpen;
extern std::uint8_t packet[kPacketCapacity];
extern std::int32_t packetLength;
extern std::int32_t lastSentByte;  // -1: none since the last reset
extern std::int32_t spaceSeen;
extern std::int32_t cancelPending;
extern platform::PortTimeouts portTimeouts;
extern platform::LineSettings portSettings;

// Filters one byte and collects it in the packet; a terminator writes the
// packet to the port. Only the low 8 bits of `byte` count.
void SendByte(std::int32_t byte);

// Writes one byte at once, past the packet and its rules.
void WriteDirect(std::int32_t byte);

// One index byte from the device, 0 to 99; -1 when there is none (closed
// port, failed read, nothing within the read time-out, or a byte above 99).
std::int32_t ReadByte();

// Whether the device may see this byte at all.
bool IsDeviceByte(std::uint8_t byte);

}  // namespace nivora

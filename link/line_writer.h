// The writer: how bytes reach the line, and how the link judges whether the
// device takes them. No line can hold a host's call for long: a write waits
// for the line as long as its bytes take on the wire at 9600 baud, then
// retries what is left for at most kRetryBoundMs; after that the device is
// taken for not answering, and each write is tried once, briefly, until the
// line is seen taking bytes again.
#pragma once

#include <cstdint>

#include "platform/serial_port.h"

namespace nivora::link_internal {

// The line's speed, and what a byte costs on it (start bit, 8 data bits,
// stop bit).
constexpr std::uint32_t kLineBaud = 9600;
constexpr std::uint32_t kBitsPerByte = 10;

// How long `count` bytes take on the wire, rounded up to the millisecond.
constexpr std::uint32_t WireTimeMs(std::uint32_t count) {
    return (count * kBitsPerByte * 1000 + kLineBaud - 1) / kLineBaud;
}

// A write waits its bytes' wire time and this much more, for the port's own
// latency (a USB adapter sends in frames of a millisecond or more).
constexpr std::uint32_t kWriteSlackMs = 10;

// However many attempts are left, a packet's writer stops retrying this long
// after its first shortfall: a glitch gets that much, a stalled line no more.
// A packet that falls short while an earlier one's bound still runs gets
// what is left of it.
constexpr std::uint64_t kRetryBoundMs = 300;
// A byte written past the packet (the cancel) waits this long for the line,
// then retries for this long at the most (room for nine quick attempts), so
// that a stop returns at once whatever the line does.
constexpr std::uint32_t kDirectWaitMs = 5;
constexpr std::uint64_t kDirectRetryBoundMs = 9;

// While the device does not answer: one attempt waits this long at the most,
// and after one that failed no write is tried for kProbeIntervalMs.
constexpr std::uint32_t kProbeWaitMs = 5;
constexpr std::uint64_t kProbeIntervalMs = 100;
// On a port without modem lines or an output queue that tells, the line
// counts as taking bytes again after this many probes in a row went through
// whole into room the link did not make, each this long after the one before.
// Each of them must carry a few bytes: a line that lets a byte through
// now and then would pass tiny writes.
constexpr std::uint32_t kProbesToTrust = 3;
constexpr std::uint64_t kTrustSpacingMs = 100;
constexpr std::uint32_t kTrustedProbeBytes = 8;
// More than any port buffers (a pty holds some 20 KB, a USB adapter a few):
// probes that got this much through since the link last purged were read.
constexpr std::uint32_t kMoreThanAnyPortBuffers = 64 * 1024;

// Who writes, which decides how long the line may hold the bytes.
enum class Writer : std::uint8_t {
    kPacket,  // its wire time, then retries within kRetryBoundMs
    kDirect,  // bytes past the packet: kDirectWaitMs, then retries within kDirectRetryBoundMs
    kPush,    // pending bytes, pushed from a call with nothing of its own to write
};

// Writes bytes[0..count) as `writer` may and returns how many the line took;
// the rest is the caller's to keep. The write has gone through once the line
// took `target` of them (the caller's own packet's worth, when older bytes
// wait in front of it); it waits and retries for that many, not for all.
// Nothing is written while no port is open.
std::uint32_t WriteToLine(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t target,
                          Writer writer);

// A port was opened, or opened anew: the device counts as answering.
void StartWriter();

// The link purged the port's output: whatever room a write finds now is the
// link's own, and shows nothing of the device.
void NoteOwnPurge();

// Whether the device is taken to answer.
bool WriterTrustsDevice();

// The port is let go: while the device was not answering, the log hears what
// that cost.
void StopWriter();

// A kept packet gave way to newer speech.
void NotePacketDropped();

}  // namespace nivora::link_internal

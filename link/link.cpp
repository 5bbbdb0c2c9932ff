// Packet writer, direct writer and byte reader.
#include "link/link.h"

namespace nivora {

platform::PortHandle portHandle;
std::int32_t portOpen;
std::uint8_t packet[kPacketCapacity];
std::int32_t packetLength;
std::int32_t lastSentByte;
std::int32_t spaceSeen;
std::int32_t cancelPending;
platform::PortTimeouts portTimeouts;
platform::LineSettings portSettings;

namespace {

constexpr std::uint8_t kPeriod = '.';
constexpr std::uint8_t kComma = ',';

// Bytes whose repetition carries nothing: a second terminator would be an
// empty packet, and the device reads a run of '.' or ',' as one.
bool CollapsesWhenRepeated(std::uint8_t byte) {
    return byte == kPacketEnd || byte == kPeriod || byte == kComma;
}

// After a failed write the port may hold an error state and a half-sent
// queue; clear both so that the next attempt starts clean.
void RecoverAfterFailedWrite(std::uint32_t pauseMs) {
    platform::ClearPortErrors(portHandle);
    platform::PurgePort(portHandle, kRecoveryPurge);
    platform::Pause(pauseMs);
}

// One attempt succeeds only when the port took every byte asked.
bool WriteOnce(const std::uint8_t* bytes, std::uint32_t count) {
    std::uint32_t written = 0;
    return platform::WritePort(portHandle, bytes, count, &written) && written == count;
}

// Writes the whole packet, retrying from its first byte. Returns whether it
// went out; on success the packet is empty again.
bool FlushPacket() {
    const auto count = static_cast<std::uint32_t>(packetLength);
    for (int attempt = 0; attempt < kPacketWriteAttempts; ++attempt) {
        if (WriteOnce(packet, count)) {
            packetLength = 0;
            return true;
        }
        RecoverAfterFailedWrite(kPacketRetryPauseMs);
    }
    return false;  // kept: the next flush sends it again with what follows
}

// A full packet goes out early as a write of its own, so that a long text
// without a terminator is never cut. If even that write fails every attempt,
// the device has not taken anything for a long while: the kept bytes are the
// oldest speech and give way, so that what the host says now still gets out
// once the line recovers.
void MakeRoomInPacket() {
    if (packetLength < static_cast<std::int32_t>(kPacketCapacity)) return;
    if (!FlushPacket()) packetLength = 0;
}

void AppendToPacket(std::uint8_t byte) {
    MakeRoomInPacket();
    packet[packetLength++] = byte;
}

}  // namespace

bool IsDeviceByte(std::uint8_t byte) {
    return byte == kPacketEnd || byte == kCommandStart || byte == kCarriageReturn ||
           byte == kDeviceByte19 || (byte >= kSpace && byte <= 0x7E);
}

void SendByte(std::int32_t value) {
    auto byte = static_cast<std::uint8_t>(value & 0xFF);
    if (portOpen == 0) return;

    if (byte == kCancelByte) {
        packetLength = 0;
        WriteDirect(kCancelByte);
        cancelPending = 1;
        return;
    }
    if (!IsDeviceByte(byte)) return;

    // The first space after an opening or a stop ends the packet, so the
    // first word is spoken at once instead of waiting for the sentence.
    if (byte == kSpace && spaceSeen == 0) {
        byte = kPacketEnd;
        spaceSeen = 1;
    }

    if (byte == lastSentByte && CollapsesWhenRepeated(byte)) return;
    lastSentByte = byte;

    // Right after a cancel, a terminator would only make the device speak
    // an empty packet.
    if (cancelPending == 1 && packetLength == 0 && byte == kPacketEnd) {
        cancelPending = 0;
        return;
    }

    AppendToPacket(byte);
    if (byte == kPacketEnd) FlushPacket();
}

void WriteDirect(std::int32_t value) {
    const auto byte = static_cast<std::uint8_t>(value & 0xFF);
    if (byte == kCancelByte) lastSentByte = -1;
    if (portOpen == 0) return;

    for (int attempt = 0; attempt < kDirectWriteAttempts; ++attempt) {
        if (WriteOnce(&byte, 1)) return;
        RecoverAfterFailedWrite(kDirectRetryPauseMs);
    }
    // Lost after the last attempt; nothing to report to.
}

std::int32_t ReadByte() {
    if (portOpen == 0) return -1;
    std::uint8_t byte = 0;
    std::uint32_t received = 0;
    if (!platform::ReadPortByte(portHandle, &byte, &received)) {
        platform::ClearPortErrors(portHandle);
        return -1;
    }
    if (received == 0) return -1;
    if (byte > kHighestIndexByte) return -1;  // not a mark: consumed and dropped
    return byte;
}

}  // namespace nivora

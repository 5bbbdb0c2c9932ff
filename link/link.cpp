// The link's life (opening, cancelling, closing), the packet writer, the
// direct writer and the byte reader.
#include "link/link.h"

#include "link/link_state.h"
#include "platform/serial_port.h"

namespace nivora {

namespace {

// Zero at load, before any code of the library runs.
link_internal::LinkState link;

constexpr std::uint8_t kPeriod = '.';
constexpr std::uint8_t kComma = ',';

// Time-outs: a read takes a waiting byte at once and otherwise waits 2 ms, so
// the host can poll often; a write may take 100 ms per byte, which lets a
// busy synthesizer hold CTS for a moment without losing anything.
constexpr std::uint32_t kReadWaitMs = 2;
constexpr std::uint32_t kWriteMsPerByte = 100;
constexpr std::uint32_t kWriteExtraMs = 1;
constexpr platform::PortTimeouts kPortTimeouts = {platform::kReturnAtOnce, 0, kReadWaitMs,
                                                  kWriteMsPerByte, kWriteExtraMs};
constexpr platform::QueueSizes kQueueSizes = {1024, 256};

// Retry policy of the two writers.
constexpr int kPacketWriteAttempts = 199;
constexpr std::uint32_t kPacketRetryPauseMs = 5;
constexpr int kDirectWriteAttempts = 9;
constexpr std::uint32_t kDirectRetryPauseMs = 1;
constexpr std::uint32_t kRecoveryPurge =
    platform::kPurgeTxAbort | platform::kPurgeTxClear | platform::kPurgeRxClear;

// Bytes whose repetition carries nothing: a second terminator would be an
// empty packet, and the device reads a run of '.' or ',' as one.
bool CollapsesWhenRepeated(std::uint8_t byte) {
    return byte == kPacketEnd || byte == kPeriod || byte == kComma;
}

// After a failed write the port may hold an error state and a half-sent
// queue; clear both so that the next attempt starts clean.
void RecoverAfterFailedWrite(std::uint32_t pauseMs) {
    platform::ClearPortErrors(link.portHandle);
    platform::PurgePort(link.portHandle, kRecoveryPurge);
    platform::Pause(pauseMs);
}

// One attempt succeeds only when the port took every byte asked.
bool WriteOnce(const std::uint8_t* bytes, std::uint32_t count) {
    std::uint32_t written = 0;
    return platform::WritePort(link.portHandle, bytes, count, &written) && written == count;
}

// Writes the whole packet, retrying from its first byte. Returns whether it
// went out; on success the packet is empty again.
bool FlushPacket() {
    const auto count = static_cast<std::uint32_t>(link.packetLength);
    for (int attempt = 0; attempt < kPacketWriteAttempts; ++attempt) {
        if (WriteOnce(link.packet, count)) {
            link.packetLength = 0;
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
    if (link.packetLength < static_cast<std::int32_t>(kPacketCapacity)) return;
    if (!FlushPacket()) link.packetLength = 0;
}

void AppendToPacket(std::uint8_t byte) {
    MakeRoomInPacket();
    link.packet[link.packetLength++] = byte;
}

// The packet being collected is dropped unsent and the cancel byte goes out
// past it; the next terminator on an empty packet is swallowed.
void CancelPacket() {
    link.packetLength = 0;
    WriteDirect(kCancelByte);
    link.cancelPending = 1;
}

void ReleasePort() {
    if (link.portOpen != 0) platform::ClosePort(link.portHandle);
    link.portOpen = 0;
}

}  // namespace

link_internal::LinkState& link_internal::State() { return link; }

bool OpenLink(const char* portName) {
    link.cancelPending = 0;
    link.spaceSeen = 0;
    link.packetLength = 0;
    link.portTimeouts = kPortTimeouts;

    // A host that opens again without closing must not leak the old port.
    ReleasePort();
    link.portHandle = platform::OpenPort(portName);
    if (link.portHandle == platform::kInvalidPort) return false;
    // Whatever the set-up steps answer, a port that opened counts as usable;
    // the retries deal with what goes wrong later.
    static_cast<void>(platform::SetUpSynthesizerLine(link.portHandle, kPortTimeouts, kQueueSizes));
    link.portOpen = 1;
    link.lastSentByte = -1;
    return true;
}

void CloseLink() { ReleasePort(); }

bool LinkIsOpen() { return link.portOpen != 0; }

void CancelSpeech() {
    if (link.portOpen != 0) platform::PurgePort(link.portHandle, kRecoveryPurge);
    link.spaceSeen = 0;
    CancelPacket();
    link.lastSentByte = -1;
}

void PauseSending(std::uint32_t milliseconds) { platform::Pause(milliseconds); }

bool IsDeviceByte(std::uint8_t byte) {
    return byte == kPacketEnd || byte == kCommandStart || byte == kCarriageReturn ||
           byte == kDeviceByte19 || (byte >= kSpace && byte <= kLastPrintable);
}

void SendByte(std::int32_t value) {
    auto byte = static_cast<std::uint8_t>(value & 0xFF);
    if (link.portOpen == 0) return;

    if (byte == kCancelByte) {
        CancelPacket();
        return;
    }
    if (!IsDeviceByte(byte)) return;

    // The first space after an opening or a stop ends the packet, so the
    // first word is spoken at once instead of waiting for the sentence.
    if (byte == kSpace && link.spaceSeen == 0) {
        byte = kPacketEnd;
        link.spaceSeen = 1;
    }

    if (byte == link.lastSentByte && CollapsesWhenRepeated(byte)) return;
    link.lastSentByte = byte;

    // Right after a cancel, a terminator would only make the device speak
    // an empty packet.
    if (link.cancelPending == 1 && link.packetLength == 0 && byte == kPacketEnd) {
        link.cancelPending = 0;
        return;
    }

    AppendToPacket(byte);
    if (byte == kPacketEnd) FlushPacket();
}

void WriteDirect(std::int32_t value) {
    const auto byte = static_cast<std::uint8_t>(value & 0xFF);
    if (byte == kCancelByte) link.lastSentByte = -1;
    if (link.portOpen == 0) return;

    for (int attempt = 0; attempt < kDirectWriteAttempts; ++attempt) {
        if (WriteOnce(&byte, 1)) return;
        RecoverAfterFailedWrite(kDirectRetryPauseMs);
    }
    // Lost after the last attempt; nothing to report to.
}

std::int32_t ReadByte() {
    if (link.portOpen == 0) return -1;
    std::uint8_t byte = 0;
    std::uint32_t received = 0;
    if (!platform::ReadPortByte(link.portHandle, &byte, &received)) {
        platform::ClearPortErrors(link.portHandle);
        return -1;
    }
    if (received == 0) return -1;
    if (byte > kHighestIndexByte) return -1;  // not a mark: consumed and dropped
    return byte;
}

}  // namespace nivora

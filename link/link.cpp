// The link's operations: opening, cancelling and closing, the packet and its
// rules, the bytes the line has not taken yet, the byte reader. How bytes reach the
// line is the writer's (link/line_writer.cpp); the port's life, lost and
// found again, is link/port_life.cpp.
#include "link/link.h"

#include <cstring>

#include "diagnostics/log.h"
#include "link/lasting_commands.h"
#include "link/line_writer.h"
#include "link/link_state.h"
#include "link/port_life.h"
#include "platform/serial_port.h"

namespace nivora {

namespace link_internal {

LinkState link;

LinkState& State() { return link; }

}  // namespace link_internal

namespace {

using link_internal::link;
using link_internal::Writer;

constexpr std::uint8_t kPeriod = '.';
constexpr std::uint8_t kComma = ',';

// A stop throws away what is queued toward the device and what it sent back.
constexpr std::uint32_t kStopPurge =
    platform::kPurgeTxAbort | platform::kPurgeTxClear | platform::kPurgeRxClear;

// Bytes whose repetition carries nothing: a second terminator would be an
// empty packet, and the device reads a run of '.' or ',' as one.
bool CollapsesWhenRepeated(std::uint8_t byte) {
    return byte == kPacketEnd || byte == kPeriod || byte == kComma;
}

bool HeldOpen() { return link.portOpen != 0 || link.portLost != 0; }

// ---- the bytes the line has not taken --------------------------------------------

// Takes `count` bytes out of what is pending, from `at` on.
void DropPendingAt(std::uint32_t at, std::uint32_t count) {
    if (count == 0) return;
    std::memmove(link.pending + at, link.pending + at + count, link.pendingLength - at - count);
    link.pendingLength -= count;
}

// Takes the first `count` bytes off the front of what is pending.
void DropPending(std::uint32_t count) { DropPendingAt(0, count); }

// Room for `count` more bytes: the oldest packets of speech from `at` on
// give way, whole, so that what the host says now still gets out once the
// line takes bytes again. The device's settings never give way.
void MakeRoomInPending(std::uint32_t count, std::uint32_t at = 0) {
    if (link.pendingLength + count <= link_internal::kPendingCapacity) return;
    const std::uint32_t settingsEnd = link.settingsAt + link.settingsLength;
    if (link.settingsLength > 0 && at < settingsEnd) at = settingsEnd;
    std::uint32_t end = at + link.pendingLength + count - link_internal::kPendingCapacity;
    while (end < link.pendingLength && link.pending[end - 1] != kPacketEnd) ++end;
    if (end > link.pendingLength) end = link.pendingLength;
    diagnostics::Record("%lu bytes the line had not taken gave way to newer speech",
                        static_cast<unsigned long>(end - at));
    link_internal::NotePacketDropped();
    if (at == 0) link.packetStartedOnLine = 0;  // the rest of that packet went too
    DropPendingAt(at, end - at);
}

// The line took the first `count` bytes of what is pending.
void TakeFromPending(std::uint32_t count) {
    DropPending(count);
    if (count <= link.settingsAt) {
        link.settingsAt -= count;
        return;
    }
    const std::uint32_t settingsTaken = count - link.settingsAt;
    link.settingsLength =
        settingsTaken < link.settingsLength ? link.settingsLength - settingsTaken : 0;
    link.settingsAt = 0;
}

// A stop: what is pending goes, but for the device's settings.
void DropPendingSpeech() {
    std::memmove(link.pending, link.pending + link.settingsAt, link.settingsLength);
    link.pendingLength = link.settingsLength;
    link.settingsAt = 0;
    link.packetStartedOnLine = 0;  // the cancel ends whatever the device holds
}

// Where bytes owed in front of what is pending go: after the rest of a
// packet whose start the line took, up to its terminator; else first.
std::uint32_t InFrontOfPending(std::uint32_t count) {
    if (link.packetStartedOnLine == 0) return 0;
    std::uint32_t rest = 0;
    while (rest < link.pendingLength && link.pending[rest++] != kPacketEnd) {}
    return rest + count <= link_internal::kPendingCapacity ? rest : 0;
}

void AddToPending(const std::uint8_t* bytes, std::uint32_t count) {
    MakeRoomInPending(count);
    std::memcpy(link.pending + link.pendingLength, bytes, count);
    link.pendingLength += count;
}

// The line took the first `sent` of `bytes`: whether the device now holds
// the start of a packet without its end.
void NoteWhatTheLineTook(const std::uint8_t* bytes, std::uint32_t sent) {
    if (sent == 0) return;
    const std::uint8_t last = bytes[sent - 1];
    link.packetStartedOnLine = last != kPacketEnd && last != kCancelByte ? 1 : 0;
}

// Writes what is pending; the write has gone through once the line took
// `target` bytes of it. Returns whether nothing is pending any more.
bool WritePending(std::uint32_t target, Writer who) {
    const std::uint32_t sent =
        link_internal::WriteToLine(link.pending, link.pendingLength, target, who);
    NoteWhatTheLineTook(link.pending, sent);
    TakeFromPending(sent);
    return link.pendingLength == 0;
}

// ---- the packet --------------------------------------------------------------

// Hands the packet to the line behind what is pending, and writes. What the
// line does not take stays pending, resumed where the line stopped, and goes
// out in front of the next packet.
void FlushPacket() {
    link_internal::ReopenWhenDue();
    const auto length = static_cast<std::uint32_t>(link.packetLength);
    if (link.pendingLength > 0) {
        link.packetLength = 0;
        AddToPending(link.packet, length);
        static_cast<void>(WritePending(length, Writer::kPacket));
        return;
    }
    // Nothing in front of it: the packet goes from where it was collected,
    // and only what the line did not take is kept.
    const std::uint32_t sent =
        link_internal::WriteToLine(link.packet, length, length, Writer::kPacket);
    link.packetLength = 0;
    NoteWhatTheLineTook(link.packet, sent);
    AddToPending(link.packet + sent, length - sent);
}

// A full packet goes out early as a write of its own, so that a long text
// without a terminator is never cut. The device then holds the start of a
// packet: a terminator must follow, even right after a cancel.
void MakeRoomInPacket() {
    if (link.packetLength < static_cast<std::int32_t>(kPacketCapacity)) return;
    FlushPacket();
    link.cancelPending = 0;
}

void AppendToPacket(std::uint8_t byte) {
    MakeRoomInPacket();
    link.packet[link.packetLength++] = byte;
    link_internal::NoteSentByte(link.lastingCommands, byte);
}

// What is pending, pushed from a call that has nothing of its own to write,
// at most once every probe interval while it does not all go.
void PushPending() {
    if (link.pendingLength == 0) return;
    const std::uint64_t now = platform::MonotonicMs();
    if (now < link.nextPushMs) return;
    const std::uint32_t target =
        link.pendingLength < kPacketCapacity ? link.pendingLength : kPacketCapacity;
    if (!WritePending(target, Writer::kPush)) {
        link.nextPushMs = now + link_internal::kProbeIntervalMs;
    }
}

// One byte at once, past the packet and its rules; pending when the line
// does not take it.
void WriteByteDirect(std::uint8_t byte) {
    if (byte == kCancelByte) link.lastSentByte = -1;
    if (!HeldOpen()) return;
    AddToPending(&byte, 1);
    static_cast<void>(WritePending(1, Writer::kDirect));
}

// The packet being collected is dropped unsent, with what the line had not
// taken of earlier ones, and the cancel byte goes out past it; the next
// terminator on an empty packet is swallowed.
void CancelPacket() {
    link.packetLength = 0;
    DropPendingSpeech();
    WriteByteDirect(kCancelByte);
    link.cancelPending = 1;
}

}  // namespace

namespace link_internal {

void OweSettingsBeforePending(const std::uint8_t* bytes, std::uint32_t count) {
    // Settings still pending from an earlier return are replaced by these.
    DropPendingAt(link.settingsAt, link.settingsLength);
    link.settingsAt = 0;
    link.settingsLength = 0;
    const std::uint32_t at = InFrontOfPending(count);
    MakeRoomInPending(count, at);
    std::memmove(link.pending + at + count, link.pending + at, link.pendingLength - at);
    std::memcpy(link.pending + at, bytes, count);
    link.pendingLength += count;
    link.settingsAt = at;
    link.settingsLength = count;
}

}  // namespace link_internal

bool OpenLink(const char* portText) {
    link.cancelPending = 0;
    link.spaceSeen = 0;
    link.packetLength = 0;
    link.pendingLength = 0;
    link.packetStartedOnLine = 0;
    link.settingsAt = 0;
    link.settingsLength = 0;
    link_internal::ForgetLastingCommands(link.lastingCommands);
    if (!link_internal::OpenPortByName(portText)) return false;
    link.lastSentByte = -1;
    return true;
}

const char* OpenProblem() { return link.openProblem; }

void CloseLink() { link_internal::LetPortGo(); }

bool LinkIsOpen() { return HeldOpen(); }

bool PortIsLost() { return link.portLost != 0; }

bool DeviceIsAnswering() { return link.portLost == 0 && link_internal::WriterTrustsDevice(); }

void CancelSpeech() {
    platform::PortError error;
    if (link.portOpen != 0) {
        // A port that went away fails its purge at once: the cancel byte then
        // waits for it to come back, with no write to find it gone first.
        if (platform::PurgePort(link.portHandle, kStopPurge, &error)) {
            link_internal::NoteOwnPurge();
        } else if (error.fault == platform::PortFault::kGone) {
            link_internal::PortWentAway(error);
        }
    }
    link.spaceSeen = 0;
    CancelPacket();
    link.lastSentByte = -1;
}

void PauseSending(std::uint32_t milliseconds) { platform::Pause(milliseconds); }

namespace {

// The bytes the device may see: the packet end, control-A, carriage return,
// 0x19 and the printable range. One look-up a byte, as every byte of every
// text passes here.
struct DeviceByteTable {
    bool passes[256];
    constexpr DeviceByteTable() : passes() {
        for (int byte = 0; byte < 256; ++byte) {
            const auto b = static_cast<std::uint8_t>(byte);
            passes[byte] = b == kPacketEnd || b == kCommandStart || b == kCarriageReturn ||
                           b == kDeviceByte19 || IsPrintableByte(b);
        }
    }
};
constexpr DeviceByteTable kDeviceBytes;

}  // namespace

bool IsDeviceByte(std::uint8_t byte) { return kDeviceBytes.passes[byte]; }

void SendByte(std::int32_t value) {
    auto byte = static_cast<std::uint8_t>(value & 0xFF);
    if (!HeldOpen()) return;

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

void WriteDirect(std::int32_t value) { WriteByteDirect(static_cast<std::uint8_t>(value & 0xFF)); }

std::int32_t ReadByte() {
    if (!HeldOpen()) return -1;
    link_internal::ReopenWhenDue();
    PushPending();
    if (link.portOpen == 0) return -1;
    std::uint8_t byte = 0;
    std::uint32_t received = 0;
    platform::PortError error;
    if (!platform::ReadPortByte(link.portHandle, &byte, &received, &error)) {
        if (error.fault == platform::PortFault::kGone) {
            link_internal::PortWentAway(error);
        } else {
            platform::ClearPortErrors(link.portHandle);
        }
        return -1;
    }
    if (received == 0) return -1;
    if (diagnostics::WireIsLogged()) diagnostics::RecordRead(byte);
    if (byte > kHighestIndexByte) return -1;  // not a mark: consumed and dropped
    return byte;
}

}  // namespace nivora

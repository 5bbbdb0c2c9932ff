// The shape of what the driver writes to the synthesizer, checked on every
// write attempt as the lean fake port sees it, for the targets that drive
// the link. The link writes what the line has not taken yet, in order, from
// its pending bytes: packets, the cancel byte in front of what follows it,
// the settings owed to a port that came back. So each attempt must be:
// - not empty, and made while the port is open (never while it is lost);
// - the link's pending bytes through their end: all of them, or, on a retry
//   after a shortfall, the rest the line did not take;
// - only bytes the device may see, and the cancel byte;
// - free of a repeated terminator, '.' or ',';
// - ended by a terminator or a cancel byte, unless it ends with a full packet
//   written early (or the rest of one).
// A retry resends what it failed to write, up to some sixty times on a line
// that keeps failing; an attempt whose bytes equal those of the attempt
// before got its verdict then, and is not checked again.
#pragma once

#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "link/link.h"
#include "tests/fakes/lean_port.h"
#include "tests/support/link_view.h"

namespace nivora::fuzz {

// The bytes the device may receive in a packet, listed here on their own so
// that a slip in the link's filter cannot hide itself.
inline bool DeviceMaySee(std::uint8_t byte) {
    return byte == 0x00 || byte == 0x01 || byte == 0x0D || byte == 0x19 ||
           (byte >= 0x20 && byte <= 0x7E);
}

inline bool CollapsesWhenRepeated(std::uint8_t byte) {
    return byte == 0x00 || byte == '.' || byte == ',';
}

// Whether the write ends with a packet that filled and went out before its
// terminator: after its last terminator or cancel byte come a full packet's
// bytes or more, or, with none in it, the write is the rest of such a
// packet, the line having taken its start.
inline bool EndsWithAFullPacket(const std::uint8_t* bytes, std::uint32_t count) {
    std::uint32_t tail = 0;
    while (tail < count && bytes[count - 1 - tail] != kPacketEnd &&
           bytes[count - 1 - tail] != kCancelByte) {
        ++tail;
    }
    return tail >= kPacketCapacity || tail == count;
}

inline void CheckWriteAttempt(const std::uint8_t* bytes, std::uint32_t count) {
    const link_internal::LinkState& link = test::Link();
    Require(count > 0, "no empty write");
    Require(link.portOpen == 1 && link.portLost == 0, "nothing is written while the port is lost");
    const bool pendingThroughTheEnd =
        bytes >= link.pending && bytes + count == link.pending + link.pendingLength;
    const bool packetThroughTheEnd = link.pendingLength == 0 && bytes >= link.packet &&
                                     bytes + count == link.packet + link.packetLength;
    Require(pendingThroughTheEnd || packetThroughTheEnd,
            "a write is the link's pending bytes, through their end, or with none pending the "
            "packet collected, through its end");
    for (std::uint32_t i = 0; i < count; ++i) {
        Require(DeviceMaySee(bytes[i]) || bytes[i] == kCancelByte, "no filtered byte on the wire");
        if (i > 0) {
            Require(!(bytes[i] == bytes[i - 1] && CollapsesWhenRepeated(bytes[i])),
                    "no repeated terminator, '.' or ',' on the wire");
        }
    }
    const std::uint8_t last = bytes[count - 1];
    Require(last == kPacketEnd || last == kCancelByte || EndsWithAFullPacket(bytes, count),
            "every write ends a packet (or a full packet written early) or is the cancel byte");
}

// Checks each write attempt of the lean port as it happens; keeps the last
// attempt checked, nothing more.
class WireCheck {
public:
    // Checks the writes of lean::port from now on, as its only checker.
    void Install() {
        Forget();
        lean::port.writeChecker = &WireCheck::SeeAttempt;
        lean::port.writeCheckerContext = this;
    }
    // For a checker of the caller's own, which hands each attempt on here.
    void Forget() { lastCount_ = 0; }
    void See(const lean::WriteAttempt& attempt, lean::WriteOutcome) {
        const std::uint32_t count = attempt.count;
        if (count != 0 && count == lastCount_ && std::memcmp(attempt.bytes, last_, count) == 0) {
            return;
        }
        CheckWriteAttempt(attempt.bytes, count);
        lastCount_ = count <= sizeof last_ ? count : 0;
        if (lastCount_ != 0) std::memcpy(last_, attempt.bytes, lastCount_);
    }

private:
    static void SeeAttempt(const lean::WriteAttempt& attempt, lean::WriteOutcome outcome,
                           void* context) {
        static_cast<WireCheck*>(context)->See(attempt, outcome);
    }

    std::uint8_t last_[kPacketCapacity];
    std::uint32_t lastCount_ = 0;  // 0: nothing kept
};

}  // namespace nivora::fuzz

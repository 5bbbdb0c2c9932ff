// The shape of what the driver writes to the synthesizer, checked on every
// write attempt as the lean fake port sees it, for the targets that drive
// the link:
// - no empty write;
// - the cancel byte only as a write of its own;
// - a packet fits its buffer and carries only bytes the device may see;
// - no packet holds a repeated terminator, '.' or ',';
// - every packet ends with a terminator, unless it is a full buffer written
//   early.
// A retry resends the packet it failed to write, up to some sixty times on a
// line that keeps failing; an attempt whose bytes equal those of the attempt
// before got its verdict then, and is not checked again.
#pragma once

#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "link/link.h"
#include "tests/fakes/lean_port.h"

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

inline void CheckWriteAttempt(const std::uint8_t* bytes, std::uint32_t count) {
    Require(count > 0, "no empty write");
    if (count == 1 && bytes[0] == kCancelByte) return;
    Require(count <= kPacketCapacity, "a packet fits its buffer");
    for (std::uint32_t i = 0; i < count; ++i) {
        Require(DeviceMaySee(bytes[i]), "no filtered byte on the wire");
        if (i > 0) {
            Require(!(bytes[i] == bytes[i - 1] && CollapsesWhenRepeated(bytes[i])),
                    "no repeated terminator, '.' or ',' in a packet");
        }
    }
    Require(bytes[count - 1] == kPacketEnd || count == kPacketCapacity,
            "every packet ends with 0x00 (or is a full buffer written early)");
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

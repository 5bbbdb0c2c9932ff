// PollIndex: the marks the synthesizer sends back as it speaks, widened to
// the host's numbering and handed to the host's callback, one per poll.
#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "link/link.h"

namespace nivora {

namespace {

// The device sends each mark's last two digits, in the order it reaches
// them. The host numbers its marks upward, so a mark lower than the one
// before means the host's number passed another hundred.
std::uint16_t WidenMark(std::uint8_t mark) {
    if (lastIndex > mark) ++indexWraps;
    lastIndex = mark;
    return static_cast<std::uint16_t>(mark + kIndexMarkRange * indexWraps);
}

}  // namespace

std::int32_t SerialSynthDriver::PollIndex() {
    const auto byte = static_cast<std::uint8_t>(ReadByte() & 0xFF);
    if (byte > kHighestIndexByte) return 0;  // nothing this time; a pending reset waits

    const std::uint16_t widened = WidenMark(byte);
    // Without a callback the mark is lost, but it still counts for the next.
    static_cast<void>(CallIndexCallback(widened));
    // Applied after the report, so the first mark after a stop still counts
    // against the marks before it, and a stop made from inside the callback
    // takes effect at the end of this same poll.
    if (indexResetPending != 0) {
        lastIndex = 0;
        indexWraps = 0;
        indexResetPending = 0;
    }
    return 0;
}

}  // namespace nivora

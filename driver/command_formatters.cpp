// The command texts handed to the host to embed in what it speaks. They only
// compute text: no port, no setting and no state is touched.
#include <cstdio>

#include "driver/serial_synth_driver.h"
#include "link/link.h"

namespace nivora {

namespace {

// The device's command texts, one per kind, in the runtime's printf form.
struct CommandTexts {
    const char* speed;
    const char* pitch;
    const char* volume;
    const char* indexMark;
};
constexpr CommandTexts kCommandTexts = {
    "\x01%ds",
    "\x01%02dp",
    "\x01%dv",
    "\x01%02di",
};

// A newline: Speak turns it into a packet end, so the device speaks what it holds.
constexpr char kFlushText[] = "\n";

// Clamps v to [lo, hi] as unsigned numbers. The lower bound is tested last,
// on the argument itself, so it wins even when lo > hi.
template <typename T>
T Clamp(T v, T lo, T hi) {
    T result = v > hi ? hi : v;
    if (v < lo) result = lo;
    return result;
}

std::uint16_t Low16(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }

}  // namespace

const char* SerialSynthDriver::MakeSpeedCommand(std::uint32_t value) {
    const std::uint32_t clamped = Clamp(value, speedMin, speedMax);
    std::snprintf(replyBuffer, sizeof replyBuffer, kCommandTexts.speed, static_cast<int>(clamped));
    return replyBuffer;
}

const char* SerialSynthDriver::MakeVolumeCommand(std::uint32_t value) {
    const std::uint32_t clamped = Clamp(value, volumeMin, volumeMax);
    std::snprintf(replyBuffer, sizeof replyBuffer, kCommandTexts.volume, static_cast<int>(clamped));
    return replyBuffer;
}

const char* SerialSynthDriver::MakePitchCommand(std::uint32_t value) {
    const std::uint16_t clamped = Clamp(Low16(value), pitchMin, pitchMax);
    std::snprintf(replyBuffer, sizeof replyBuffer, kCommandTexts.pitch, static_cast<int>(clamped));
    return replyBuffer;
}

// Only the last two decimal digits travel; the index reader restores the
// hundreds from the order the marks come back in.
const char* SerialSynthDriver::MakeIndexCommand(std::uint32_t value) {
    const std::uint32_t mark = Low16(value) % kIndexMarkRange;
    std::snprintf(replyBuffer, sizeof replyBuffer, kCommandTexts.indexMark, static_cast<int>(mark));
    return replyBuffer;
}

const char* SerialSynthDriver::GetFlushText() { return kFlushText; }

const char* SerialSynthDriver::MakeAuxCommand(std::uint32_t) { return emptyText; }

}  // namespace nivora

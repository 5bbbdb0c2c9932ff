// Tracking state: what the driver last told the synthesizer and what the
// synthesizer last told back. Open resets it; Speak and PollIndex use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nivora {

constexpr std::size_t kCommandValueEntries = 100;  // entries 0..25 are used, one per letter
constexpr std::int32_t kNoCommandValue = -1;

// Entry k: the value last sent on for command letter 'a' + k (either case);
// kNoCommandValue when none was sent since Open.
extern std::int32_t lastCommandValue[kCommandValueEntries];
extern std::uint16_t lastIndex;         // the last index byte read, 0..99
extern std::uint16_t indexWraps;        // how often the index byte went down, modulo 65536
extern std::int32_t indexResetPending;  // StopSpeech asked for the two above to restart

// Back to the state of a fresh Open: no command sent, no mark seen.
void ResetTrackingState();

}  // namespace nivora

// The slots that answer straight from a numeric field of the driver object,
// in slot order, with what each answers after Open. The object's tests walk
// them before Open, after it, and to check that asking changes nothing.
#pragma once

#include <cstdint>

#include "interface/tts_interface.h"

namespace nivora::test {

// Ties a getter's name to a uniform way of calling it and to one expected number, so a single loop
// can ask getters whatever integer type each returns.
struct FieldGetter {
    const char* name;
    // A plain function pointer, which the table's lambdas convert to because they capture nothing;
    // a capturing one would not compile here. The object comes in as an argument, so the same row
    // can be asked of it in any state.
    std::int64_t (*call)(TTSInterface&);
    // Compared as a 64-bit number, and tied to the state Open leaves: speed 6 lies within the 0 to
    // 9 the limit rows give, and pitch 50 within 0 to 99.
    std::int64_t afterOpen;
};

// The array takes its length from its rows, so a new one needs no count changed, only its place in
// slot order. Each lambda spells out its return type to widen the getter's answer to what the
// pointer expects.
inline const FieldGetter kFieldGetters[] = {
    {"GetSpeed", [](TTSInterface& o) -> std::int64_t { return o.GetSpeed(); }, 6},
    {"GetVolume", [](TTSInterface& o) -> std::int64_t { return o.GetVolume(); }, 6},
    {"GetPitch", [](TTSInterface& o) -> std::int64_t { return o.GetPitch(); }, 50},
    {"GetPunctuation", [](TTSInterface& o) -> std::int64_t { return o.GetPunctuation(); }, 5},
    {"GetUpperCasePitchIncrement",
     [](TTSInterface& o) -> std::int64_t { return o.GetUpperCasePitchIncrement(); }, 40},
    {"GetSpeedMax", [](TTSInterface& o) -> std::int64_t { return o.GetSpeedMax(); }, 9},
    {"GetSpeedMin", [](TTSInterface& o) -> std::int64_t { return o.GetSpeedMin(); }, 0},
    {"GetPitchMax", [](TTSInterface& o) -> std::int64_t { return o.GetPitchMax(); }, 99},
    {"GetPitchMin", [](TTSInterface& o) -> std::int64_t { return o.GetPitchMin(); }, 0},
    {"GetVolumeMax", [](TTSInterface& o) -> std::int64_t { return o.GetVolumeMax(); }, 9},
    {"GetVolumeMin", [](TTSInterface& o) -> std::int64_t { return o.GetVolumeMin(); }, 0},
    {"GetSpeedIncrease", [](TTSInterface& o) -> std::int64_t { return o.GetSpeedIncrease(); }, 1},
    {"GetPitchIncrease", [](TTSInterface& o) -> std::int64_t { return o.GetPitchIncrease(); }, 1},
    {"GetVolumeIncrease", [](TTSInterface& o) -> std::int64_t { return o.GetVolumeIncrease(); }, 1},
    {"GetMinWordsInClause", [](TTSInterface& o) -> std::int64_t { return o.GetMinWordsInClause(); },
     10},
    {"GetMaxWordsInClause", [](TTSInterface& o) -> std::int64_t { return o.GetMaxWordsInClause(); },
     20},
    {"GetMaxIndexDiff", [](TTSInterface& o) -> std::int64_t { return o.GetMaxIndexDiff(); }, 10},
    {"GetWordsForceSpeak", [](TTSInterface& o) -> std::int64_t { return o.GetWordsForceSpeak(); },
     50},
    {"GetWordsAverageLength",
     [](TTSInterface& o) -> std::int64_t { return o.GetWordsAverageLength(); }, 20},
    {"GetWordsCapacity", [](TTSInterface& o) -> std::int64_t { return o.GetWordsCapacity(); }, 100},
};

}  // namespace nivora::test

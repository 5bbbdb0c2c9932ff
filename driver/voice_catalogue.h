// The synthesizer's eight built-in voices.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nivora {

constexpr std::size_t kBuiltInNameSize = 10;
constexpr std::size_t kBuiltInVoiceCount = 8;

struct BuiltInVoice {
    char name[kBuiltInNameSize];
    char command[kBuiltInNameSize];  // 0x01, the voice's digit, 'O'
    std::int32_t speed;
    std::int32_t volume;
    std::uint16_t pitch;
};

// Row 0 is also the driver's default voice.
extern const BuiltInVoice builtInVoices[kBuiltInVoiceCount];

}  // namespace nivora

// The table behind ToDeviceText: a character outside ASCII and the ASCII text
// the device says for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nivora::speechd {

struct Transliteration {
    std::uint32_t codePoint;
    const char* ascii;
};

extern const Transliteration kTransliterations[];  // sorted by codePoint
extern const std::size_t kTransliterationCount;

}  // namespace nivora::speechd

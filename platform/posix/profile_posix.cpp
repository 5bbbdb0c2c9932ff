// Placeholder INI reader; replaced by the full reader.
#include "platform/profile.h"

namespace nivora::platform {

std::uint32_t ProfileReadInt(const char*, const char*, std::uint32_t defaultValue, const char*) {
    return defaultValue;
}

void ProfileReadString(const char*, const char*, const char* defaultText, char* destination,
                       std::uint32_t capacity, const char*) {
    std::uint32_t i = 0;
    for (; i + 1 < capacity && defaultText[i] != '\0'; ++i) destination[i] = defaultText[i];
    destination[i] = '\0';
}

}  // namespace nivora::platform

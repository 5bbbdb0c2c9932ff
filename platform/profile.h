// The settings-file seam: the platform's INI profile reader. On Windows these
// are GetPrivateProfileIntA and GetPrivateProfileStringA; elsewhere a reader
// of our own that answers as they do.
#pragma once

#include <cstdint>

namespace nivora::platform {

// The value of `key` in `section` of the file at `path`, as an unsigned
// 32-bit number; `defaultValue` when the file, section or key is missing.
std::uint32_t ProfileReadInt(const char* section, const char* key, std::uint32_t defaultValue,
                             const char* path);

// Writes the text of `key` (cut to capacity - 1 characters, always
// terminated) into `destination`, or `defaultText` when the key is missing.
// `defaultText` may be `destination` itself.
void ProfileReadString(const char* section, const char* key, const char* defaultText,
                       char* destination, std::uint32_t capacity, const char* path);

}  // namespace nivora::platform

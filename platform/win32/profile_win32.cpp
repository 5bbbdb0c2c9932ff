// The settings-file seam over the Win32 profile functions.
#include <windows.h>

#include "common/text.h"
#include "platform/profile.h"

namespace nivora::platform {

// GetPrivateProfileIntA: the key's value, or the default when the file,
// section or key is missing.
std::uint32_t ProfileReadInt(const char* section, const char* key, std::uint32_t defaultValue,
                             const char* path) {
    return GetPrivateProfileIntA(section, key, static_cast<INT>(defaultValue), path);
}

// GetPrivateProfileStringA: the text cut to capacity - 1 and terminated, or
// the default. The default may be the destination itself, so it is copied
// out first: nothing promises that the call reads the default before it
// writes the destination.
void ProfileReadString(const char* section, const char* key, const char* defaultText,
                       char* destination, std::uint32_t capacity, const char* path) {
    char fallback[256];
    CopyText(fallback, defaultText);
    static_cast<void>(
        GetPrivateProfileStringA(section, key, fallback, destination, capacity, path));
}

}  // namespace nivora::platform

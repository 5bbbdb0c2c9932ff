// The settings-file seam over the Win32 profile functions: one call per key,
// in the order the keys come, and one more to tell whether the file holds it.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "platform/profile.h"

namespace nivora::platform {

namespace {

// Longer than any text field the driver fills (128 bytes).
constexpr std::size_t kFallbackCapacity = 256;

// GetPrivateProfileIntA: the key's value, or the default when the file,
// section or key is missing.
void ReadNumber(ProfileQuery& query, const char* path) {
    query.number =
        GetPrivateProfileIntA(query.section, query.key, static_cast<INT>(query.number), path);
}

// GetPrivateProfileStringA: the text cut to capacity - 1 and terminated, or
// the default. The default is the destination's own text, so it is copied
// out first (no further than the destination reaches): nothing promises that
// the call reads the default before it writes the destination.
void ReadText(ProfileQuery& query, const char* path) {
    if (query.capacity == 0) return;
    char fallback[kFallbackCapacity];
    std::size_t length = 0;
    while (length + 1 < sizeof fallback && length + 1 < query.capacity &&
           query.text[length] != '\0') {
        fallback[length] = query.text[length];
        ++length;
    }
    fallback[length] = '\0';
    static_cast<void>(GetPrivateProfileStringA(query.section, query.key, fallback, query.text,
                                               query.capacity, path));
}

// Whether the file gives the key a value: the key asked once more as a text
// with a default that no settings file holds, which only a missing key (or
// one without '=') hands back.
bool HasValue(const ProfileQuery& query, const char* path) {
    constexpr char kAbsent[] = "\x01";
    char answer[sizeof kAbsent];
    static_cast<void>(
        GetPrivateProfileStringA(query.section, query.key, kAbsent, answer, sizeof answer, path));
    return std::strcmp(answer, kAbsent) != 0;
}

}  // namespace

void ProfileRead(const char* path, ProfileQuery* queries, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (queries[i].kind == ProfileKind::kNumber) {
            ReadNumber(queries[i], path);
        } else {
            ReadText(queries[i], path);
        }
        queries[i].found = HasValue(queries[i], path);
    }
}

}  // namespace nivora::platform

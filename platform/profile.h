// The settings-file seam: the platform's INI profile reader. The caller hands
// over every key it wants from one file as a list; on Windows each is one call
// of GetPrivateProfileIntA or GetPrivateProfileStringA, in order (and one more
// that tells whether the file holds it); elsewhere a reader of our own answers
// them all from one pass over the file, as those functions would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nivora::platform {

enum class ProfileKind : std::uint8_t { kNumber, kText };

// One key to read from a settings file, answered in place.
struct ProfileQuery {
    const char* section;
    const char* key;
    ProfileKind kind;
    // kNumber: the default going in; coming out, the key's value as an
    // unsigned 32-bit number, or the default when the file, section or key
    // is missing.
    std::uint32_t number;
    // kText: `capacity` bytes holding the default text (terminated within
    // them) going in; coming out, the key's text cut to capacity - 1
    // characters and always terminated, or the default as the profile
    // functions hand it back. Each text query has a buffer of its own.
    char* text;
    std::uint32_t capacity;
    // Coming out: whether the file gave the key a value (a line of the key
    // with '=' in its section), whatever the answer is.
    bool found;
};

inline ProfileQuery NumberQuery(const char* section, const char* key, std::uint32_t defaultValue) {
    return {section, key, ProfileKind::kNumber, defaultValue, nullptr, 0, false};
}

inline ProfileQuery TextQuery(const char* section, const char* key, char* text,
                              std::uint32_t capacity) {
    return {section, key, ProfileKind::kText, 0, text, capacity, false};
}

// Answers each of the `count` queries from the file at `path` (not null) as
// the profile functions answer that key on its own.
void ProfileRead(const char* path, ProfileQuery* queries, std::size_t count);

}  // namespace nivora::platform

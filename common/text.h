// Bounded helpers for the driver's fixed-size, zero-terminated text fields.
#pragma once

#include <cstddef>
#include <cstring>

namespace nivora {

// 'A'..'Z' to 'a'..'z'; every other byte as it is. Names are matched without
// regard to ASCII case only, whatever the locale.
inline char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Copies `source` into `destination`, cut to fit, always terminated.
template <std::size_t N>
void CopyText(char (&destination)[N], const char* source) {
    const std::size_t length = strnlen(source, N - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

}  // namespace nivora

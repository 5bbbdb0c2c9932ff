// Bounded helpers for the driver's fixed-size, zero-terminated text fields.
#pragma once

#include <cstddef>

namespace nivora {

// 'A'..'Z' to 'a'..'z'; every other byte as it is. Names are matched without
// regard to ASCII case only, whatever the locale.
inline char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Copies `source` into `destination`, cut to fit, always terminated.
template <std::size_t N>
void CopyText(char (&destination)[N], const char* source) {
    std::size_t i = 0;
    for (; i + 1 < N && source[i] != '\0'; ++i) destination[i] = source[i];
    destination[i] = '\0';
}

}  // namespace nivora

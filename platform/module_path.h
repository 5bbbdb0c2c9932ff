// The library's own path, as the platform's loader knows it.
#pragma once

#include <cstdint>

namespace nivora::platform {

// Writes the full path of `module` into `buffer` (at most `size` characters
// and a terminator); writes nothing when the platform cannot tell.
void GetModulePath(void* module, char* buffer, std::uint32_t size);

}  // namespace nivora::platform

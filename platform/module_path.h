// The library's own path, as the platform's loader knows it, and the attach
// step the platform's load code runs once the driver object is built.
#pragma once

#include <cstdint>

namespace nivora::platform {

// Writes the full path of `module` into `buffer` (at most `size` characters
// and a terminator); writes nothing when the platform cannot tell.
void GetModulePath(void* module, char* buffer, std::uint32_t size);

}  // namespace nivora::platform

namespace nivora {

// Provided by the library's entry code: stores the library's own path (of
// `module`, any address the platform's loader knows the library by) in the
// driver object.
void RecordModulePath(void* module);

}  // namespace nivora

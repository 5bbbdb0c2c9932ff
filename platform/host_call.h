// Calling back into the host. The host's index function is "a plain host
// function" whose convention nobody states: it may pop its two arguments
// itself (stdcall) or leave them to the caller (cdecl). The 32-bit backend
// calls it so that either works; elsewhere there is one convention.
#pragma once

#include <cstdint>

namespace nivora::platform {

// A host function taking two 32-bit values and answering one.
using HostIndexFunction = std::int32_t (*)(std::uint32_t userData, std::uint32_t value);

std::int32_t CallHostIndexFunction(HostIndexFunction function, std::uint32_t userData,
                                   std::uint32_t value);

}  // namespace nivora::platform

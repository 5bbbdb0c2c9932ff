// Calling back into the host. The host's index function is "a plain host
// function" whose convention nobody states: it may pop its two arguments
// itself (stdcall) or leave them to the caller (cdecl). The 32-bit backend
// calls it so that either works; elsewhere there is one convention.
#pragma once

#include <cstdint>

#include "interface/tts_interface.h"

namespace nivora::platform {

std::int32_t CallHostIndexFunction(IndexCallback function, std::uint32_t userData,
                                   std::uint32_t value);

}  // namespace nivora::platform

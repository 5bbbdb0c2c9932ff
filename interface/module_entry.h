// Module entry: the exports, and the attach step that the loader runs once
// the driver object is built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/tts_interface.h"

#if defined(_WIN32)
#define NIVORA_EXPORT __declspec(dllexport)
#else
#define NIVORA_EXPORT __attribute__((visibility("default")))
#endif

namespace nivora {

constexpr std::size_t kModulePathBufferSize = 200;

// Stores the library's own path (of `module`) in the object's modulePath.
void RecordModulePath(void* module);

}  // namespace nivora

extern "C" NIVORA_EXPORT std::int32_t GetTTSInterface(nivora::TTSInterface** result);
extern "C" NIVORA_EXPORT std::int32_t GetTTSInterfaceVersion();

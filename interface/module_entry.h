// Module entry: the library's two exports. The attach step that the loader
// runs once the driver object is built is declared in platform/module_path.h.
#pragma once

#include <cstdint>

#include "interface/tts_interface.h"

#if defined(_WIN32)
#define NIVORA_EXPORT __declspec(dllexport)
#else
#define NIVORA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" NIVORA_EXPORT std::int32_t GetTTSInterface(nivora::TTSInterface** result);
extern "C" NIVORA_EXPORT std::int32_t GetTTSInterfaceVersion();

// For diagnostic tools, not for the screen reader: 0 while the port is
// closed, 1 while it is open and the device answers, 2 while the device does
// not answer and each write is tried once, briefly.
extern "C" NIVORA_EXPORT std::int32_t NivoraGetLineState();

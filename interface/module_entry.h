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
// not answer and each write is tried once, briefly, 3 while the port went
// away and is opened again by its name about once a second.
extern "C" NIVORA_EXPORT std::int32_t NivoraGetLineState();

// For diagnostic tools too: why the last Open (or a new opening of a lost
// port) could not open the port, in words a user can act on ("no such
// device", "permission denied: add yourself to the group dialout, ...", "in
// use by another program", "not a serial port"), with the system's own
// words after them. Writes it into `text`, cut to `size` bytes and always
// terminated when `size` is not 0; the empty text after an opening that
// succeeded. Returns the length of the whole text.
extern "C" NIVORA_EXPORT std::int32_t NivoraGetOpenProblem(char* text, std::uint32_t size);

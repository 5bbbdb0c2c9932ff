// Speech audio for --audio: whether this build has it, and the voice that renders it.
#pragma once

#include <memory>
#include <string>

#include "wav_file.h"

namespace nivora::emulator {

// True when the emulator was built with libespeak-ng.
bool AudioAvailable();

// The espeak-ng voice; null, with the reason in error, when this build has no
// audio or espeak-ng cannot start (its data missing, say). Voices share one
// espeak-ng, so only one renders at a time.
std::unique_ptr<Voice> OpenSpeechVoice(std::string& error);

}  // namespace nivora::emulator

// The build without libespeak-ng: --audio is refused with a clear reason.
#include "audio.h"

namespace nivora::emulator {

bool AudioAvailable() { return false; }

std::unique_ptr<Voice> OpenSpeechVoice(std::string& error) {
    error = "this emulator was built without libespeak-ng, so it cannot render audio";
    return nullptr;
}

}  // namespace nivora::emulator

// The build without libespeak-ng: --audio is refused with a clear reason.
#include "audio.h"

namespace emulator {

bool audioAvailable() { return false; }

std::unique_ptr<Voice> openSpeechVoice(std::string& error) {
    error = "this emulator was built without libespeak-ng, so it cannot render audio";
    return nullptr;
}

}  // namespace emulator

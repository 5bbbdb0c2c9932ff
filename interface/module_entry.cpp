// The library's two exports and the one driver object they hand out.
#include "interface/module_entry.h"

#include <cstring>

#include "common/text.h"
#include "diagnostics/log.h"
#include "driver/serial_synth_driver.h"
#include "platform/module_path.h"

namespace nivora {

namespace {

constexpr std::size_t kModulePathBufferSize = 200;

}  // namespace

// Constructed before any other static object of the library, so that the
// loader's attach step (which fills modulePath) always finds it built.
SerialSynthDriver theDriver __attribute__((init_priority(101)));

void RecordModulePath(void* module) {
    char buffer[kModulePathBufferSize];
    buffer[0] = '\0';
    platform::GetModulePath(module, buffer, kModulePathBufferSize - 1);
    buffer[kModulePathBufferSize - 1] = '\0';  // never read past the buffer
    CopyText(activeInterface->modulePath, buffer);
    diagnostics::StartAtLoad(activeInterface->modulePath);
}

}  // namespace nivora

extern "C" NIVORA_EXPORT std::int32_t GetTTSInterface(nivora::TTSInterface** result) {
    // The host always passes a place to write; a null one is left alone.
    if (result != nullptr) *result = nivora::activeInterface;
    return 0;
}

extern "C" NIVORA_EXPORT std::int32_t GetTTSInterfaceVersion() {
    return nivora::activeInterface->GetInterfaceVersion();
}

extern "C" NIVORA_EXPORT std::int32_t NivoraGetLineState() {
    return static_cast<std::int32_t>(nivora::CurrentLineState());
}

extern "C" NIVORA_EXPORT std::int32_t NivoraGetOpenProblem(char* text, std::uint32_t size) {
    const char* problem = nivora::LastOpenProblem();
    const std::size_t length = std::strlen(problem);
    if (text != nullptr && size > 0) {
        const std::size_t copied = length < size - 1 ? length : size - 1;
        std::memcpy(text, problem, copied);
        text[copied] = '\0';
    }
    return static_cast<std::int32_t>(length);
}

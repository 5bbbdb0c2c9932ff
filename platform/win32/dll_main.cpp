// The Windows loader's entry: records the library's own path once the
// driver object is built (the runtime constructs it before calling this).
#include <windows.h>

#include "platform/module_path.h"

namespace nivora::platform {

// GetModuleFileNameA writes the path, cut to `size` characters; its result
// is not needed, since the buffer starts as the empty text.
void GetModulePath(void* module, char* buffer, std::uint32_t size) {
    static_cast<void>(GetModuleFileNameA(static_cast<HMODULE>(module), buffer, size));
}

}  // namespace nivora::platform

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    // Thread notifications and the detach need nothing: the runtime's exit
    // list destroys the driver object, which closes the device.
    if (reason == DLL_PROCESS_ATTACH) nivora::RecordModulePath(module);
    return TRUE;
}

// Load steps of the native library, in the order the Windows loader gives
// them: the driver object is constructed first (it has the highest priority),
// then this records the library's own path. Unload needs no step of its own:
// the runtime destroys the driver object, which closes the device.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>

#include "platform/module_path.h"

namespace nivora::platform {

// `module` is any address inside the library; dladdr names the file that
// holds it, as it was given to the loader, so it is made absolute. Nothing is
// written when the library cannot be named.
void GetModulePath(void* module, char* buffer, std::uint32_t size) {
    Dl_info info;
    if (dladdr(module, &info) == 0 || info.dli_fname == nullptr || size == 0) return;
    char absolute[PATH_MAX];
    const char* path = realpath(info.dli_fname, absolute) != nullptr ? absolute : info.dli_fname;
    std::strncpy(buffer, path, size);
    buffer[size] = '\0';  // the caller's buffer holds size + 1 bytes
}

namespace {

__attribute__((constructor(102))) void AttachLibrary() {
    RecordModulePath(reinterpret_cast<void*>(&AttachLibrary));
}

}  // namespace

}  // namespace nivora::platform

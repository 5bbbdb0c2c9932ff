// Calling the host's index function from the 32-bit DLL.
#include "platform/host_call.h"

namespace nivora::platform {

// The host's function may pop its two arguments itself (stdcall) or leave
// them to us (cdecl); nobody tells us which. The stack pointer is saved in a
// register that both conventions preserve and put back after the call, so
// either way the driver's stack is exactly as it was.
std::int32_t CallHostIndexFunction(HostIndexFunction function, std::uint32_t userData,
                                   std::uint32_t value) {
    std::int32_t result;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %[value]\n\t"
        "pushl %[userData]\n\t"
        "call *%[function]\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result)
        : [function] "r"(function), [userData] "r"(userData), [value] "r"(value)
        : "esi", "ecx", "edx", "memory", "cc");
    return result;
}

}  // namespace nivora::platform

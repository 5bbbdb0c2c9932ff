// A host in C++ over the host-side interface module, the way the
// speech-dispatcher module uses it: both headers compile as C++ and link
// with C linkage, and the three steps a host takes (load the library by path,
// get the driver object, call a slot, here with a callback of the host's)
// work on the real library.
#include <cstdint>
#include <cstdio>

#include "host_abi.h"
#include "host_platform.h"

namespace {

constexpr std::uint32_t kUserData = 0x0DDBA11u;
constexpr std::uint32_t kNotifiedValue = 0x12345678u;

std::int32_t HOST_CDECL AnswerIndex(std::uint32_t userData, std::uint32_t index) {
    return userData == kUserData ? static_cast<std::int32_t>(index ^ 0xFFu) : -1;
}

bool Check(const char* name, bool ok) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", name);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cxx_host LIBRARY\n");
        return 2;
    }
    DriverLibrary library;
    char error[256];
    if (!Check("the library loads",
               LoadDriverLibrary(argv[1], &library, error, sizeof error) == 0)) {
        std::printf("     %s\n", error);
        return 1;
    }
    DriverObject* object = GetDriverObject(&library);
    bool ok = Check("GetDriverObject hands out the object", object != nullptr);
    if (object != nullptr) {
        ok &= Check("GetInterfaceVersion answers through the table",
                    CallI32(object, kSlotGetInterfaceVersion) == kInterfaceVersion);
        ok &= Check("SetIndexCallback takes a C++ function",
                    CallSetIndexCallback(object, reinterpret_cast<AnyFunction>(AnswerIndex),
                                         kUserData) == 0);
        ok &= Check("NotifyHost answers what the callback answered",
                    CallI32U32(object, kSlotNotifyHost, kNotifiedValue) ==
                        static_cast<std::int32_t>(kNotifiedValue ^ 0xFFu));
    }
    ok &= Check("the library unloads", UnloadDriverLibrary(&library) == 0);
    return ok ? 0 : 1;
}

// Calling the host's index function from the native library, where there is
// one calling convention.
#include "platform/host_call.h"

namespace nivora::platform {

std::int32_t CallHostIndexFunction(HostIndexFunction function, std::uint32_t userData,
                                   std::uint32_t value) {
    return function(userData, value);
}

}  // namespace nivora::platform

// Port names on POSIX systems: the host's text is the device's path, whole,
// ':' included (udev's stable names under /dev/serial/by-path hold several).
// A path of PATH_MAX bytes or more names nothing the system can open.
#include <climits>
#include <cstring>

#include "platform/port_name.h"

namespace nivora::platform {

static_assert(kPortNameCapacity >= PATH_MAX, "a port's path must fit whole");

std::size_t LongestPortName() { return kPortNameCapacity - 1; }

PortNameFit TakePortName(const char* hostText, char (&name)[kPortNameCapacity]) {
    const std::size_t length = hostText != nullptr ? strnlen(hostText, kPortNameCapacity) : 0;
    if (length > LongestPortName()) {
        name[0] = '\0';
        return PortNameFit::kTooLong;
    }
    if (length > 0) std::memcpy(name, hostText, length);
    name[length] = '\0';
    return PortNameFit::kWhole;
}

}  // namespace nivora::platform

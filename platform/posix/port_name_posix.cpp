// Port names on POSIX systems: the host's text is the device's path, whole,
// ':' included (udev's stable names under /dev/serial/by-path hold several).
// A path of PATH_MAX bytes or more names nothing the system can open.
#include <climits>

#include "platform/port_name.h"

namespace nivora::platform {

static_assert(kPortNameCapacity >= PATH_MAX, "a port's path must fit whole");

std::size_t LongestPortName() { return kPortNameCapacity - 1; }

PortNameFit TakePortName(const char* hostText, char (&name)[kPortNameCapacity]) {
    std::size_t length = 0;
    while (hostText != nullptr && hostText[length] != '\0') {
        if (length == LongestPortName()) {
            name[0] = '\0';
            return PortNameFit::kTooLong;
        }
        name[length] = hostText[length];
        ++length;
    }
    name[length] = '\0';
    return PortNameFit::kWhole;
}

}  // namespace nivora::platform

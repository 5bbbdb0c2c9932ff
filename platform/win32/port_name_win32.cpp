// Port names as Windows hosts write them: the device name before the first
// ':' (options such as the baud rate may follow it), in the 40-byte field
// every driver of this kind has had. A longer name is cut to fit, as it
// always was, and says so. Plain C++, so the native tests check it too.
#include "platform/port_name.h"

namespace nivora::platform {

namespace {

constexpr std::size_t kNameFieldSize = 40;
constexpr char kOptionSeparator = ':';

bool EndsName(char c) { return c == '\0' || c == kOptionSeparator; }

}  // namespace

std::size_t LongestPortName() { return kNameFieldSize - 1; }

PortNameFit TakePortName(const char* hostText, char (&name)[kPortNameCapacity]) {
    std::size_t length = 0;
    while (hostText != nullptr && length < LongestPortName() && !EndsName(hostText[length])) {
        name[length] = hostText[length];
        ++length;
    }
    name[length] = '\0';
    const bool cut = hostText != nullptr && !EndsName(hostText[length]);
    return cut ? PortNameFit::kCut : PortNameFit::kWhole;
}

}  // namespace nivora::platform

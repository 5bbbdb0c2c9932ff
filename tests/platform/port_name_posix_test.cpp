// On POSIX systems the host's text is the device's path, whole, of any length
// a path may have, ':' included.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/port_name.h"

namespace nivora::platform {
namespace {

TEST(PosixPortName, IsTheWholePathUpToTheLongestASystemTakes) {
    static char name[kPortNameCapacity];
    const std::string byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    const std::string longest(PATH_MAX - 1, 'p');
    const std::string tooLong(PATH_MAX, 'p');
    struct {
        const char* text;
        std::string taken;
        PortNameFit fit;
    } const cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0", PortNameFit::kWhole},
        {byPath.c_str(), byPath, PortNameFit::kWhole},
        {longest.c_str(), longest, PortNameFit::kWhole},
        {tooLong.c_str(), "", PortNameFit::kTooLong},
        {"", "", PortNameFit::kWhole},
        {nullptr, "", PortNameFit::kWhole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taken.substr(0, 60));
        EXPECT_EQ(TakePortName(c.text, name), c.fit);
        EXPECT_EQ(std::string(name), c.taken);
    }
}

}  // namespace
}  // namespace nivora::platform

// Windows hosts write "COM1" or "COM1:9600,n,8,1": the name is the part
// before the first ':', in a field of 39 characters, and a longer name is cut
// to fit and says so.
#include <gtest/gtest.h>

#include <string>

#include "platform/port_name.h"

namespace nivora::platform {
namespace {

struct NameCase {
    const char* name;
    const char* hostText;  // null: no text at all
    std::string taken;
    PortNameFit fit;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class WindowsPortName : public ::testing::TestWithParam<NameCase> {};

TEST_P(WindowsPortName, IsThePartBeforeTheColonCutTo39Characters) {
    const NameCase& c = GetParam();
    static char name[kPortNameCapacity];
    EXPECT_EQ(TakePortName(c.hostText, name), c.fit);
    EXPECT_EQ(std::string(name), c.taken);
}

const std::string k39(39, 'p');
const std::string k39AndMore = k39 + "XYZ";
const std::string k39ThenColon = k39 + "q:r";
const std::string k39AndColon = k39 + ":9600";

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPortName,
    ::testing::Values(NameCase{"WithOptions", "COM3:9600,n,8,1", "COM3", PortNameFit::kWhole},
                      NameCase{"WithoutColon", "COM12", "COM12", PortNameFit::kWhole},
                      NameCase{"SecondColonIgnored", "COM4:a:b", "COM4", PortNameFit::kWhole},
                      NameCase{"Exactly39", k39.c_str(), k39, PortNameFit::kWhole},
                      NameCase{"Exactly39ThenOptions", k39AndColon.c_str(), k39,
                               PortNameFit::kWhole},
                      NameCase{"LongerIsCut", k39AndMore.c_str(), k39, PortNameFit::kCut},
                      NameCase{"ColonAfterTheCut", k39ThenColon.c_str(), k39, PortNameFit::kCut},
                      NameCase{"Empty", "", "", PortNameFit::kWhole},
                      NameCase{"StartsWithColon", ":COM1", "", PortNameFit::kWhole},
                      NameCase{"NoText", nullptr, "", PortNameFit::kWhole}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

}  // namespace
}  // namespace nivora::platform

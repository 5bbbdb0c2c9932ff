// Open on any port text, over the fake port. The first input byte says
// whether the fake refuses to open; the rest, up to its first zero byte, is
// the port text. Properties:
// - the name handed to the platform is the text before its first ':', cut to
//   39 characters;
// - Open answers 122 exactly when the platform refuses the name (the fake,
//   like the real backends, refuses an empty one), and then leaves the link
//   closed;
// - on success the wire holds exactly the two reset packets;
// - either way the tracking state is back to that of a fresh Open.
#include <cstdint>
#include <string>
#include <vector>

#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "fuzz/fuzz_support.h"
#include "link/link.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/link_view.h"

namespace nivora::fuzz {
namespace {

constexpr std::size_t kLongestPortName = 39;

std::string ExpectedPortName(const std::string& portText) {
    return portText.substr(0, portText.find(':')).substr(0, kLongestPortName);
}

void CheckFreshTrackingState() {
    for (std::int32_t value : lastCommandValue) Require(value == kNoCommandValue, "commands reset");
    Require(lastIndex == 0 && indexWraps == 0 && indexResetPending == 0, "index state reset");
}

}  // namespace
}  // namespace nivora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivora;
    using namespace nivora::fuzz;
    InputReader input(data, size);
    const bool refuse = (input.Byte() & 1) != 0;
    const std::string rest = input.Rest();
    const std::string portText = rest.substr(0, rest.find('\0'));

    theDriver.Close();
    theDriver.StopSpeech();  // leaves resets pending that Open must clear
    fake::port.Reset();
    fake::port.openFails = refuse;
    const std::int32_t result = theDriver.Open(0, portText.c_str(), 0, 0);

    const std::string expectedName = ExpectedPortName(portText);
    Require(fake::port.openedName == expectedName,
            "the port name is the text before ':', cut to 39");
    const bool opens = !refuse && !expectedName.empty();
    Require(result == (opens ? 0 : 122), "Open answers 0, or 122 when the port cannot be opened");
    Require(test::Link().portOpen == (opens ? 1 : 0),
            "the link is open exactly after a successful Open");
    const std::vector<std::uint8_t> resetSequence = {0x01, 0x40, 0x00, 0x01, '6', 'B', 0x00};
    Require(fake::port.Wire() == (opens ? resetSequence : std::vector<std::uint8_t>{}),
            "the wire holds the reset packets, or nothing");
    CheckFreshTrackingState();
    return 0;
}

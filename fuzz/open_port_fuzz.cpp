// Open on any port text, over the lean fake port. The first input byte says
// whether the fake refuses to open; the rest, up to its first zero byte, is
// the port text. Properties:
// - the name handed to the platform is the whole text, ':' and all, as a
//   POSIX port's path is; a text too long for any path is not handed over;
// - Open answers 122 exactly when the platform refuses the name (the fake,
//   like the real backends, refuses an empty one) or it is too long, and then
//   leaves the link closed;
// - on success the wire holds exactly the two reset packets, and every write
//   attempt has the shape of fuzz/wire_check.h;
// - either way the tracking state is back to that of a fresh Open.
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/wire_check.h"
#include "link/link.h"
#include "tests/fakes/lean_port.h"
#include "tests/support/link_view.h"

namespace nivora::fuzz {
namespace {

using lean::port;

// The longest path a POSIX system opens: PATH_MAX less its terminator.
constexpr std::size_t kLongestPortName = 4095;
constexpr std::uint8_t kResetSequence[] = {0x01, 0x40, 0x00, 0x01, '6', 'B', 0x00};

// What reached the platform: the last name it was asked to open (empty
// when none), and the bytes delivered, the first few of them kept.
struct Seen {
    char name[kLongestPortName + 2];  // room to show a name one too long
    std::uint8_t wire[sizeof kResetSequence + 1];
    std::size_t wireLength;  // all delivered, kept or not
} seen;

void SeeOpen(const char* name, void*) {
    Require(name != nullptr, "the platform is given a name");
    std::size_t length = 0;
    for (; length + 1 < sizeof seen.name && name[length] != '\0'; ++length) {
        seen.name[length] = name[length];
    }
    seen.name[length] = '\0';
}

void SeeWrite(const lean::WriteAttempt& attempt, lean::WriteOutcome outcome, void* wire) {
    static_cast<WireCheck*>(wire)->See(attempt, outcome);
    const std::uint32_t delivered = lean::Delivered(attempt, outcome);
    for (std::uint32_t i = 0; i < delivered; ++i, ++seen.wireLength) {
        if (seen.wireLength < sizeof seen.wire) seen.wire[seen.wireLength] = attempt.bytes[i];
    }
}

// The name the platform is asked to open: the whole text; none at all for
// one longer than any path.
std::string ExpectedPortName(const std::string& portText) {
    return portText.size() <= kLongestPortName ? portText : std::string();
}

bool WireIsResetSequence() {
    return seen.wireLength == sizeof kResetSequence &&
           std::memcmp(seen.wire, kResetSequence, sizeof kResetSequence) == 0;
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
    static WireCheck wire;
    InputReader input(data, size);
    const bool refuse = (input.Byte() & 1) != 0;
    const std::string rest = input.Rest();
    const std::string portText = rest.substr(0, rest.find('\0'));

    theDriver.Close();
    theDriver.StopSpeech();  // leaves resets pending that Open must clear
    port.Reset();
    seen = Seen{};
    wire.Forget();
    port.openFails = refuse;
    port.openChecker = SeeOpen;
    port.writeChecker = SeeWrite;
    port.writeCheckerContext = &wire;
    const std::int32_t result = theDriver.Open(0, portText.c_str(), 0, 0);

    const std::string expectedName = ExpectedPortName(portText);
    Require(seen.name == expectedName, "the port name is the whole text, up to a path's length");
    const bool opens = !refuse && !expectedName.empty();
    Require(result == (opens ? 0 : 122), "Open answers 0, or 122 when the port cannot be opened");
    Require(test::Link().portOpen == (opens ? 1 : 0),
            "the link is open exactly after a successful Open");
    Require(opens ? WireIsResetSequence() : seen.wireLength == 0,
            "the wire holds the reset packets, or nothing");
    CheckFreshTrackingState();
    return 0;
}

// The reset that every unit test starts from: after a whole session the
// library must be as the loader left it, byte for byte, or a test passes or
// fails by what ran before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "link/link.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/link_view.h"
#include "tests/support/load_state.h"

namespace nivora {
namespace {

std::vector<unsigned char> ObjectBytes() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&theDriver);
    return {bytes, bytes + sizeof theDriver};
}

// Taken while the program starts, after the loader's steps and before any
// test or reset has run.
const std::vector<unsigned char> kObjectAtLoad = ObjectBytes();

std::int32_t IgnoreMark(std::uint32_t, std::uint32_t) { return 0; }

// Touches every kind of state a test can leave: the object's fields and
// voices (with a block only Close releases), the reply buffers, the
// tracking state, the link's packet and rules, and the fake's script.
void RunASession() {
    ASSERT_EQ(activeInterface->Open(0, "COM1", 0, 0), 0);
    activeInterface->SetIndexCallback(IgnoreMark, 7);
    activeInterface->SetHostOptionA(0);
    static_cast<void>(activeInterface->GetVoiceName());
    static_cast<void>(activeInterface->MakeSpeedCommand(3));
    activeInterface->Speak(
        "\x01"
        "4shello there");
    fake::port.QueueRead({42});
    activeInterface->PollIndex();
    activeInterface->StopSpeech();
    for (char c : std::string("unsent")) SendByte(c);
    // A line that takes nothing: the link gives up and counts the device as not answering.
    fake::port.writePolicy = [](int, const std::vector<std::uint8_t>&) {
        return fake::WriteOutcome::Failure();
    };
    activeInterface->Speak("lost\n");
    ASSERT_EQ(test::Link().writer.notAnswering, 1);
    theDriver.voices[9].extraBlock = std::malloc(8);  // a leak under the sanitizer if not released
    fake::port.openFails = true;
}

TEST(LoadState, ASessionLeavesNothingBehindTheReset) {
    RunASession();
    ASSERT_NE(ObjectBytes(), kObjectAtLoad);

    test::ResetToLoadState();

    EXPECT_TRUE(ObjectBytes() == kObjectAtLoad) << "the driver object differs from its load state";
    EXPECT_EQ(activeInterface, &theDriver);
    EXPECT_TRUE(
        std::all_of(std::begin(nameReply), std::end(nameReply), [](char c) { return c == '\0'; }));
    EXPECT_TRUE(std::all_of(std::begin(lastCommandValue), std::end(lastCommandValue),
                            [](std::int32_t value) { return value == 0; }));
    EXPECT_EQ(lastIndex, 0);
    EXPECT_EQ(indexWraps, 0);
    EXPECT_EQ(indexResetPending, 0);
    EXPECT_FALSE(LinkIsOpen());
    EXPECT_EQ(test::Link().portHandle, 0);
    EXPECT_EQ(test::Link().packetLength, 0);
    EXPECT_EQ(test::Link().lastSentByte, 0);
    EXPECT_EQ(test::Link().spaceSeen, 0);
    EXPECT_EQ(test::Link().cancelPending, 0);
    EXPECT_EQ(test::Link().writer.notAnswering, 0);
    EXPECT_EQ(test::Link().portTimeouts.readTotalTimeoutConstant, 0u);
    EXPECT_TRUE(std::all_of(std::begin(test::Link().packet), std::end(test::Link().packet),
                            [](std::uint8_t byte) { return byte == 0; }));
    EXPECT_FALSE(fake::port.openFails);
    EXPECT_FALSE(fake::port.writePolicy);
    EXPECT_TRUE(fake::port.calls.empty());
    EXPECT_TRUE(fake::port.readQueue.empty());
    EXPECT_EQ(fake::port.openHandles, 0);
}

}  // namespace
}  // namespace nivora

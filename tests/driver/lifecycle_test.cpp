// Open, StopSpeech and Close over the fake port: what reaches the port, in
// which order, and the state each leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "link/link.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/byte_text.h"
#include "tests/support/field_getters.h"
#include "tests/support/fresh_port.h"
#include "tests/support/link_view.h"
#include "tests/support/port_calls.h"

namespace nivora {
namespace {

using fake::CallKind;
using fake::PortCall;
using test::DescribeCalls;
using test::Hex;
using test::OpenOnFreshPort;
using test::WritesInHex;

TEST(OpenDevice, SetsTheLineUpThenSendsTheResetPacketsAroundAPause) {
    fake::port.Reset();
    ASSERT_EQ(activeInterface->Open(0, "/dev/ttyUSB0", 0, 0), 0);

    PortCall open = PortCall::On(CallKind::kOpen, platform::kInvalidPort);
    open.name = "/dev/ttyUSB0";
    PortCall setUp = PortCall::On(CallKind::kSetUpLine);
    setUp.timeouts = {0xFFFFFFFF, 0, 2};
    setUp.queues = {1024, 256};
    // The modem lines are read once, for the diagnostic log; nothing
    // depends on what they show.
    const PortCall modemLines = PortCall::On(CallKind::kReadModemLines);
    // Each packet may wait as long as its bytes take on the wire at 9600
    // baud, and 10 ms more.
    PortCall reset = PortCall::On(CallKind::kWrite);
    reset.bytes = {0x01, 0x40, 0x00};
    reset.value = 4 + 10;
    PortCall pause = PortCall::On(CallKind::kPause, platform::kInvalidPort);
    pause.value = 100;
    PortCall mode = PortCall::On(CallKind::kWrite);
    mode.bytes = {0x01, 0x36, 0x42, 0x00};
    mode.value = 5 + 10;
    const std::vector<PortCall> expected = {open, setUp, modemLines, reset, pause, mode};
    EXPECT_EQ(DescribeCalls(fake::port.calls), DescribeCalls(expected));
    EXPECT_TRUE(fake::port.calls == expected) << "time-outs or queue sizes differ";
    EXPECT_EQ(WritesInHex(), (std::vector<std::string>{"01 40 00", "01 36 42 00"}));
    EXPECT_EQ(fake::port.openedName, "/dev/ttyUSB0");

    EXPECT_TRUE(LinkIsOpen());
    EXPECT_EQ(test::Link().portHandle, fake::kFakeHandle);
    EXPECT_EQ(fake::port.openHandles, 1);
}

struct PortNameCase {
    const char* name;
    std::string portText;
    std::string opened;
    std::int32_t result;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PortNameCase& c, std::ostream* os) { *os << c.name; }

class PortName : public testing::TestWithParam<PortNameCase> {};

// The native library takes the port text as a device's path, whole: udev's
// stable names are long and hold ':'. (The Windows build's rule, the name
// before the first ':' in 39 characters, is tested in tests/platform.)
TEST_P(PortName, IsTheWholePathOfAnyLength) {
    const PortNameCase& c = GetParam();
    fake::port.Reset();
    EXPECT_EQ(activeInterface->Open(0, c.portText.c_str(), 0, 0), c.result);
    EXPECT_EQ(fake::port.openedName, c.opened);
    EXPECT_EQ(test::Link().portOpen, c.result == 0 ? 1 : 0);
}

const std::string kByPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
const std::string kLongPath = "/dev/serial/by-id/" + std::string(300, 'p');

INSTANTIATE_TEST_SUITE_P(Cases, PortName,
                         testing::Values(PortNameCase{"Plain", "/dev/ttyS0", "/dev/ttyS0", 0},
                                         PortNameCase{"WithColons", kByPath, kByPath, 0},
                                         PortNameCase{"Long", kLongPath, kLongPath, 0},
                                         PortNameCase{"Empty", "", "", 122}),
                         [](const testing::TestParamInfo<PortNameCase>& info) {
                             return info.param.name;
                         });

// A path no system can open is refused with its reason, not cut to another.
TEST(OpenDevice, APathLongerThanAnySystemTakesIsRefusedWithItsReason) {
    fake::port.Reset();
    const std::string tooLong(5000, 'p');
    EXPECT_EQ(activeInterface->Open(0, tooLong.c_str(), 0, 0), 122);
    EXPECT_TRUE(fake::port.CallsOf(CallKind::kOpen).empty());
    EXPECT_STREQ(LastOpenProblem(), "the name is too long for a port");
}

// A failed Open has reset the tracking and sending state already, and has
// let the old port go, but keeps the object's settings and voices.
TEST(OpenDevice, FailureLeavesTheDeviceClosedWithTrackingReset) {
    OpenOnFreshPort();
    activeInterface->Speak(
        "\x01"
        "42p"
        "\x01"
        "3Ox");
    lastIndex = 57;
    indexWraps = 2;
    indexResetPending = 1;
    test::Link().cancelPending = 1;
    test::Link().spaceSeen = 1;
    test::Link().lastSentByte = 'x';
    theDriver.speed = 3;
    const std::int32_t sentinelPacketLength = 5;
    test::Link().packetLength = sentinelPacketLength;

    fake::port.openFails = true;
    EXPECT_EQ(activeInterface->Open(0, "COM2", 0, 0), 122);

    for (std::int32_t value : lastCommandValue) EXPECT_EQ(value, -1);
    EXPECT_EQ(lastIndex, 0);
    EXPECT_EQ(indexWraps, 0);
    EXPECT_EQ(indexResetPending, 0);
    EXPECT_EQ(test::Link().cancelPending, 0);
    EXPECT_EQ(test::Link().spaceSeen, 0);
    EXPECT_EQ(test::Link().packetLength, 0);
    EXPECT_EQ(test::Link().portOpen, 0);
    EXPECT_EQ(test::Link().portTimeouts.readTotalTimeoutConstant, 2u);
    EXPECT_EQ(test::Link().lastSentByte, 'x');
    EXPECT_EQ(activeInterface->GetSpeed(), 3);
    EXPECT_STREQ(activeInterface->GetVoiceName(), "Paul");
    EXPECT_EQ(activeInterface->GetVoiceSpeed("JIMMY"), 7);
    EXPECT_EQ(fake::port.openHandles, 0);

    // Nothing reaches a port after a failed Open.
    fake::port.calls.clear();
    activeInterface->Speak("hello\n");
    activeInterface->StopSpeech();
    activeInterface->Close();
    EXPECT_TRUE(fake::port.calls.empty());
}

TEST(OpenDevice, AgainWithoutCloseReleasesTheOldPortFirst) {
    OpenOnFreshPort();
    EXPECT_EQ(activeInterface->Open(0, "COM2", 0, 0), 0);
    EXPECT_EQ(fake::port.openHandles, 1);
    ASSERT_GE(fake::port.calls.size(), 2u);
    EXPECT_EQ(fake::port.calls[0].kind, CallKind::kClose);
    EXPECT_EQ(fake::port.calls[1].kind, CallKind::kOpen);
    EXPECT_EQ(WritesInHex(), (std::vector<std::string>{"01 40 00", "01 36 42 00"}));
}

void ExpectDefaults() {
    for (const test::FieldGetter& getter : test::kFieldGetters)
        EXPECT_EQ(getter.call(*activeInterface), getter.afterOpen) << getter.name;
    EXPECT_STREQ(activeInterface->GetVoiceName(), "Paul");
    EXPECT_STREQ(activeInterface->GetLanguage(), "English");
    EXPECT_STREQ(activeInterface->GetSynthName(), "Nivora-Tone");
    EXPECT_EQ(theDriver.useInternalVoices, 1);
    EXPECT_STREQ(theDriver.auxText, "");
}

// Every Open writes the defaults again over whatever a settings file left.
TEST(Defaults, AreRestoredByEveryOpen) {
    OpenOnFreshPort();
    ExpectDefaults();

    theDriver.speed = 1;
    theDriver.pitch = 70000;
    theDriver.speedIncrease = 4;
    theDriver.speedMax = 30;
    theDriver.wordsCapacity = 3;
    theDriver.useInternalVoices = 0;
    CopyText(theDriver.voiceName, "ROBERT");
    CopyText(theDriver.language, "Deutsch");
    CopyText(theDriver.synthName, "Other");
    CopyText(theDriver.auxText, "aux");
    ASSERT_EQ(activeInterface->Close(), 0);
    ASSERT_EQ(activeInterface->Open(0, "COM1", 0, 0), 0);
    ExpectDefaults();
}

// Open empties every record without releasing its block (that is Close's
// job), then refills the built-in eight.
TEST(Defaults, OpenEmptiesTheVoiceTableWithoutReleasingBlocks) {
    OpenOnFreshPort();
    void* block = std::malloc(8);
    theDriver.voices[3].extraBlock = block;
    theDriver.voices[20].inUse = 1;
    theDriver.voices[20].extraBlock = block;
    ASSERT_EQ(activeInterface->Open(0, "COM1", 0, 0), 0);
    EXPECT_EQ(theDriver.voices[3].extraBlock, nullptr);
    EXPECT_EQ(theDriver.voices[3].inUse, 1);
    EXPECT_EQ(theDriver.voices[20].extraBlock, nullptr);
    EXPECT_EQ(theDriver.voices[20].inUse, 0);
    std::free(block);  // a double release here would show that Open released it
}

TEST(StopSpeech, BeforeOpenTouchesNoPortButArmsTheResets) {
    fake::port.Reset();
    test::Link().lastSentByte = 'x';
    EXPECT_EQ(activeInterface->StopSpeech(), 0);
    EXPECT_TRUE(fake::port.calls.empty());
    EXPECT_EQ(test::Link().cancelPending, 1);
    EXPECT_EQ(indexResetPending, 1);
    EXPECT_EQ(test::Link().lastSentByte, -1);
}

TEST(StopSpeech, PurgesThenCancelsAndDropsTheUnsentPacket) {
    OpenOnFreshPort();
    activeInterface->Speak(
        "\x01"
        "3Ox");     // lastCommandValue survives the stop
    SendByte(' ');  // the first space has been used up
    SendByte('a');
    SendByte('b');
    fake::port.calls.clear();
    fake::port.written.clear();

    EXPECT_EQ(activeInterface->StopSpeech(), 0);
    ASSERT_EQ(fake::port.calls.size(), 2u);
    EXPECT_EQ(fake::port.calls[0].kind, CallKind::kPurge);
    EXPECT_EQ(fake::port.calls[0].value, 0x01u | 0x04u | 0x08u);
    EXPECT_EQ(fake::port.calls[1].kind, CallKind::kWrite);
    EXPECT_EQ(Hex(fake::port.calls[1].bytes), "18");
    EXPECT_EQ(test::Link().packetLength, 0);
    EXPECT_EQ(test::Link().spaceSeen, 0);
    EXPECT_EQ(test::Link().cancelPending, 1);
    EXPECT_EQ(indexResetPending, 1);
    EXPECT_EQ(test::Link().lastSentByte, -1);
    EXPECT_EQ(lastCommandValue['o' - 'a'], 3);

    // 'a' and 'b' never go out; the space rule is armed again.
    activeInterface->Speak("c d");
    EXPECT_EQ(WritesInHex(), (std::vector<std::string>{"18", "63 00", "64 00"}));
}

TEST(CloseDevice, ReleasesThePortOnceAndEveryBlock) {
    OpenOnFreshPort();
    theDriver.voices[0].extraBlock = std::malloc(4);
    theDriver.voices[49].extraBlock = std::malloc(4);

    EXPECT_EQ(activeInterface->Close(), 0);
    EXPECT_EQ(fake::port.CallsOf(CallKind::kClose).size(), 1u);
    EXPECT_EQ(fake::port.openHandles, 0);
    EXPECT_EQ(test::Link().portOpen, 0);
    EXPECT_EQ(test::Link().portHandle, fake::kFakeHandle);  // kept, but no longer used
    // The sanitizer build reports a leak if a block was cleared without release.
    EXPECT_EQ(theDriver.voices[0].extraBlock, nullptr);
    EXPECT_EQ(theDriver.voices[49].extraBlock, nullptr);

    EXPECT_EQ(activeInterface->Close(), 0);
    EXPECT_EQ(fake::port.CallsOf(CallKind::kClose).size(), 1u);
    EXPECT_EQ(fake::port.calls.size(), 1u);
}

TEST(CloseDevice, WithoutOpenTouchesNoPort) {
    fake::port.Reset();
    EXPECT_EQ(activeInterface->Close(), 0);
    EXPECT_TRUE(fake::port.calls.empty());
}

}  // namespace
}  // namespace nivora

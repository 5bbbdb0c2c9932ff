// The command texts handed to the host: clamping, digits, the shared reply
// buffer, the flush text and the empty auxiliary command.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "driver/serial_synth_driver.h"
#include "tests/support/byte_text.h"
#include "tests/support/fresh_port.h"

namespace nivora {
namespace {

using test::Hex;
using test::OpenOnFreshPort;

using Formatter = const char* (*)(TTSInterface&, std::uint32_t);

// Calls the driver's formatters through the host's table and compares the returned bytes with the
// expected command. Speed, volume and pitch are limited to bounds held in theDriver, while an
// index is taken modulo 100. The bounds are global state: the case table expects the ranges that
// Open sets, so each case opens first, while other tests need them untouched or write them
// directly. Numeric replies share one buffer, so a reply lasts only until the next such command is
// made.
const Formatter kSpeed = [](TTSInterface& o, std::uint32_t v) { return o.MakeSpeedCommand(v); };
const Formatter kVolume = [](TTSInterface& o, std::uint32_t v) { return o.MakeVolumeCommand(v); };
const Formatter kPitch = [](TTSInterface& o, std::uint32_t v) { return o.MakePitchCommand(v); };
const Formatter kIndex = [](TTSInterface& o, std::uint32_t v) { return o.MakeIndexCommand(v); };

struct FormatCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    Formatter make;
    std::uint32_t argument;
    std::string expected;  // without its terminator, which is checked separately
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class CommandText : public testing::TestWithParam<FormatCase> {};

TEST_P(CommandText, WithTheRangesOfOpen) {
    const FormatCase& c = GetParam();
    // Run for every case, so that no bounds written by another test remain in theDriver.
    OpenOnFreshPort();
    const char* reply = c.make(*activeInterface, c.argument);
    ASSERT_EQ(reply, theDriver.replyBuffer);
    EXPECT_EQ(Hex(reply), Hex(c.expected));
}

// Lies wholly above the low 16 bits. Combined with 5 it must give pitch 05, where the full value
// would clamp to 99; alone it must give index 00, where the full value modulo 100 would give 16.
constexpr std::uint32_t kHighBitsSet = 0xABCD0000;

// The split after \x01 keeps the digit out of the hex escape: \x015s in one literal would be the
// byte 0x15 and an s.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandText,
    testing::Values(FormatCase{"Speed5", kSpeed, 5,
                               "\x01"
                               "5s"},
                    FormatCase{"Speed0", kSpeed, 0,
                               "\x01"
                               "0s"},
                    FormatCase{"Speed12ClampedTo9", kSpeed, 12,
                               "\x01"
                               "9s"},
                    FormatCase{"SpeedMinusOneIsHugeUnsigned", kSpeed, 0xFFFFFFFF,
                               "\x01"
                               "9s"},
                    FormatCase{"Volume3", kVolume, 3,
                               "\x01"
                               "3v"},
                    FormatCase{"Volume10ClampedTo9", kVolume, 10,
                               "\x01"
                               "9v"},
                    FormatCase{"Pitch7TwoDigits", kPitch, 7,
                               "\x01"
                               "07p"},
                    FormatCase{"Pitch50", kPitch, 50,
                               "\x01"
                               "50p"},
                    FormatCase{"Pitch100ClampedTo99", kPitch, 100,
                               "\x01"
                               "99p"},
                    FormatCase{"PitchMinusOne", kPitch, 0xFFFFFFFF,
                               "\x01"
                               "99p"},
                    FormatCase{"PitchUsesLow16Bits", kPitch, kHighBitsSet | 5,
                               "\x01"
                               "05p"},
                    FormatCase{"Index0", kIndex, 0,
                               "\x01"
                               "00i"},
                    FormatCase{"Index5", kIndex, 5,
                               "\x01"
                               "05i"},
                    FormatCase{"Index99", kIndex, 99,
                               "\x01"
                               "99i"},
                    FormatCase{"Index100KeepsLastTwoDigits", kIndex, 100,
                               "\x01"
                               "00i"},
                    FormatCase{"Index123", kIndex, 123,
                               "\x01"
                               "23i"},
                    FormatCase{"Index65535", kIndex, 65535,
                               "\x01"
                               "35i"},
                    FormatCase{"IndexUsesLow16Bits", kIndex, kHighBitsSet,
                               "\x01"
                               "00i"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// Expects the upper bounds still to be zero, so no Open may have run earlier in the same process;
// 5, 50 and 9 then all come down to 0.
TEST(CommandTextBeforeOpen, ClampsEverythingToZero) {
    EXPECT_EQ(Hex(activeInterface->MakeSpeedCommand(5)), Hex("\x01"
                                                             "0s"));
    EXPECT_EQ(Hex(activeInterface->MakePitchCommand(50)), Hex("\x01"
                                                              "00p"));
    EXPECT_EQ(Hex(activeInterface->MakeVolumeCommand(9)), Hex("\x01"
                                                              "0v"));
    EXPECT_EQ(Hex(activeInterface->MakeIndexCommand(42)), Hex("\x01"
                                                              "42i"));  // never clamped
}

// The lower bound is tested last, on the argument, so it wins even over an
// upper bound below it.
TEST(CommandTextClamp, LowerBoundWinsOverAnUpperBoundBelowIt) {
    theDriver.speedMin = 7;
    theDriver.speedMax = 3;
    // 5 is above the maximum 3, which gives 3, but it is also below the minimum 7, and that later
    // test sets 7.
    EXPECT_EQ(Hex(activeInterface->MakeSpeedCommand(5)), Hex("\x01"
                                                             "7s"));
    // 9 gives 3 and is not itself below 7, so 3 stays; testing the clamped value instead would
    // give 7.
    EXPECT_EQ(Hex(activeInterface->MakeSpeedCommand(9)), Hex("\x01"
                                                             "3s"));
    theDriver.pitchMin = 20;
    theDriver.pitchMax = 60;
    // Only the low 16 bits are compared: 0x10005 counts as 5 and rises to 20, where the full 65541
    // would be cut to 60.
    EXPECT_EQ(Hex(activeInterface->MakePitchCommand(0x10005)), Hex("\x01"
                                                                   "20p"));
    EXPECT_EQ(Hex(activeInterface->MakePitchCommand(0x1003C)), Hex("\x01"
                                                                   "60p"));
}

TEST(CommandTextBuffer, IsSharedAndLeftAloneByTheAuxCommand) {
    OpenOnFreshPort();
    const char* speed = activeInterface->MakeSpeedCommand(4);
    const char* pitch = activeInterface->MakePitchCommand(8);
    // The second call has overwritten the first text, so a caller must use or copy a reply before
    // asking for another.
    EXPECT_EQ(speed, pitch);
    EXPECT_EQ(Hex(speed), Hex("\x01"
                              "08p"));

    // Made while the buffer holds the pitch text, to show that the earlier reply stays readable
    // afterwards.
    const char* aux = activeInterface->MakeAuxCommand(0x1234);
    EXPECT_EQ(aux, emptyText);
    EXPECT_STREQ(aux, "");
    EXPECT_EQ(Hex(theDriver.replyBuffer), Hex("\x01"
                                              "08p"));
}

TEST(FlushText, IsOneConstantNewline) {
    // Taken before Open and compared after it: the pointer does not depend on an open port.
    const char* first = activeInterface->GetFlushText();
    OpenOnFreshPort();
    EXPECT_EQ(activeInterface->GetFlushText(), first);
    EXPECT_EQ(first[0], '\n');
    EXPECT_EQ(first[1], '\0');
}

}  // namespace
}  // namespace nivora

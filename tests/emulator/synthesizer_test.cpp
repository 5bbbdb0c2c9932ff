// The emulated device as the driver meets it: bytes in, trace events and mark
// bytes out, under a made-up clock.
#include "synthesizer.h"

#include <gtest/gtest.h>

namespace nivora::emulator {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// The words of a trace line after its time stamp.
std::string Words(const Event& e) { return FormatTraceLine(e).substr(10); }

// Collects what a Synthesizer reports, so tests can compare plain strings and numbers. Its
// callbacks hold the address of this object, so it has to stay where it was built.
class Device {
public:
    explicit Device(bool instant)
        : synth(
              instant, [this](const Event& e) { trace.push_back(Words(e)); },
              [this](std::uint8_t b) {
                  // Recorded before the answer is given, so marks also lists bytes the line
                  // refused.
                  marks.push_back(b);
                  return lineTakesBytes;
              }) {}

    // Empties the trace as it returns it, so each call gives only the lines since the one before.
    Lines Take() { return std::exchange(trace, {}); }

    Synthesizer synth;
    Lines trace;
    std::vector<int> marks;
    bool lineTakesBytes = true;
};

struct TraceCase {
    const char* name;
    std::string bytes;
    Lines expected;
};

// GoogleTest finds this by its name and prints the case's name on a failure instead of the raw
// struct.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class DeviceTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(DeviceTrace, ShowsWhatArrivedAsTheTraceWords) {
    // In instant mode the marks come back within Receive, so their lines are in the trace without
    // a call to Advance.
    Device device(/*instant=*/true);
    device.synth.Receive(GetParam().bytes, 0);
    EXPECT_EQ(device.Take(), GetParam().expected);
}

// Each row is one whole input. Settings above their range are clamped and show the number sent, so
// 12s gives speed 9 (sent 12). Letters are case sensitive: 5s sets the speed, while 5S is traced
// as a plain command. The row names become test names, so they must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Emulator, DeviceTrace,
    ::testing::Values(
        TraceCase{"ResetSequenceOfOpen",
                  "\x01@\0\x01"
                  "6B\0"s,
                  {"reset", "command B 6"}},
        TraceCase{"Text", "Hello world\0"s, {"packet \"Hello world\""}},
        TraceCase{"EmptyPacket", "\0"s, {"packet \"\""}},
        TraceCase{"TextThenSettings",
                  "Hi\x01"
                  "5s\0\x01"
                  "40p\0\x01"
                  "3v\0"s,
                  {"packet \"Hi\"", "speed 5", "pitch 40", "volume 3"}},
        TraceCase{"SettingAboveItsRangeIsClamped",
                  "\x01"
                  "12s\0\x01"
                  "10v\0"s,
                  {"speed 9 (sent 12)", "volume 9 (sent 10)"}},
        TraceCase{"UnknownVoiceNumber",
                  "\x01"
                  "9O\0"s,
                  {"voice 9 unknown"}},
        TraceCase{"LetterCaseMatters",
                  "\x01"
                  "5S\0"s,
                  {"command S 5"}},
        TraceCase{"IndexMarkComesBackAtOnce",
                  "go\x01"
                  "17i\0"s,
                  {"packet \"go\"", "index 17", "mark 17 sent"}},
        TraceCase{"Malformed", "a\x01x\0"s, {"packet \"a\"", "malformed \"\\x01x\""}},
        TraceCase{"ControlBytesShownEscaped", "q\"\\\x7f\0"s, {"packet \"q\\\"\\\\\\x7f\""}},
        TraceCase{"Cancel", "\x18"s, {"cancel"}}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

TEST(EmulatorDevice, NamesEachBuiltInVoice) {
    // The position in this list is the voice number sent before the letter O.
    const char* names[] = {"Paul", "VADER", "JIMMY", "MIKE", "DAVE", "Kit", "RANDY", "ROBERT"};
    Device device(true);
    for (int v = 0; v < kVoiceCount; ++v) {
        device.synth.Receive("\x01"s + std::to_string(v) + "O\0"s, 0);
        EXPECT_EQ(device.Take(), Lines{"voice " + std::to_string(v) + " " + names[v]});
        EXPECT_EQ(device.synth.Speech().CurrentSettings().voice, v);
    }
}

TEST(EmulatorDevice, SendsMarksBackInOrderAsSpeechReachesThem) {
    Device device(/*instant=*/false);
    device.synth.Receive(
        "one\x01"
        "1i\0two words\x01"
        "2i\0"s,
        0);
    // Arrives while the first packet is still being spoken, so its mark must wait behind marks 1
    // and 2.
    device.synth.Receive(
        "three\x01"
        "3i\0"s,
        5);
    EXPECT_TRUE(device.marks.empty()) << "no speaking time has passed yet";

    const double first = SpeakingTimeMs("one", kDefaultSpeed);
    device.synth.Advance(first);
    EXPECT_EQ(device.marks, std::vector<int>{1});
    ASSERT_TRUE(device.synth.NextDeadlineMs());
    // The deadline is a time on the clock, not a delay: the end of the first text plus the time
    // for the second.
    EXPECT_DOUBLE_EQ(*device.synth.NextDeadlineMs(),
                     first + SpeakingTimeMs("two words", kDefaultSpeed));
    device.synth.Advance(1e6);
    EXPECT_EQ(device.marks, (std::vector<int>{1, 2, 3}));
}

TEST(EmulatorDevice, CancelMidSpeechDropsTheMarksOfTheOldText) {
    Device device(/*instant=*/false);
    device.synth.Receive(
        "a sentence that takes a while\x01"
        "17i\0more\x01"
        "18i\0"s,
        0);
    // At 50 ms the first sentence is still being spoken, so neither 17 nor 18 has been reached.
    device.synth.Receive("\x18"s, 50);
    // Far past the time both texts would have needed, so a mark that survived the cancel would
    // show up here.
    device.synth.Advance(1e6);
    EXPECT_TRUE(device.marks.empty());

    device.synth.Receive(
        "next\x01"
        "5i\0"s,
        1e6);
    device.synth.Advance(2e6);
    EXPECT_EQ(device.marks, std::vector<int>{5});
}

TEST(EmulatorDevice, CancelInsideAPacketDropsItsBytesToo) {
    Device device(true);
    // The cancel byte comes before any zero byte, so the text and mark 4 belong to a packet that
    // never ended. They leave no trace, and what follows the cancel starts a new packet.
    device.synth.Receive(
        "lost\x01"
        "4i\x18kept\x01"
        "5i\0"s,
        0);
    EXPECT_EQ(device.marks, std::vector<int>{5});
    EXPECT_EQ(device.Take(), (Lines{"cancel", "packet \"kept\"", "index 5", "mark 5 sent"}));
}

TEST(EmulatorDevice, ResetDropsQueuedSpeechAndWhatCameBeforeItInThePacket) {
    Device device(false);
    device.synth.Receive(
        "queued\x01"
        "1i\0"s,
        0);
    // The reset stands inside a packet that already holds text and mark 2. It discards those as
    // well as mark 1, queued by the earlier packet; only what follows the reset is spoken.
    device.synth.Receive(
        "gone\x01"
        "2i\x01@\0after\x01"
        "3i\0"s,
        1);
    device.synth.Advance(1e6);
    EXPECT_EQ(device.marks, std::vector<int>{3});
}

TEST(EmulatorDevice, ReportsAMarkTheLineWouldNotTake) {
    Device device(true);
    // Makes the callback answer false, as if the line had refused the byte.
    device.lineTakesBytes = false;
    device.synth.Receive(
        "x\x01"
        "3i\0"s,
        0);
    // The mark was reached all the same, so the trace reports it as not delivered instead of
    // leaving it out.
    EXPECT_EQ(device.Take().back(), "mark 3 not delivered");
}

// The bytes as they came, one group per packet end or cancel byte, each
// before what it meant; a packet split over two reads is reported once,
// whole, and so is the unfinished packet a cancel cuts short.
TEST(EmulatorDevice, ReportsTheBytesReceivedInTheWireNotationBeforeWhatTheyMeant) {
    Device device(true);
    // Must be turned on before the bytes arrive; the other tests here leave it off and so see no
    // received lines.
    device.synth.ReportReceivedBytes();
    // The packet that starts with wor has no end yet, so nothing is reported for it until the next
    // call completes it as world.
    device.synth.Receive(
        "Hi\x01"
        "5s\0wor"s,
        0);
    device.synth.Receive(
        "ld\x01"
        "3i\0"s,
        1);
    // The cancel takes the place of a packet end in the notation. The text ab is reported as
    // received but never as a packet, since it was cut short.
    device.synth.Receive("ab\x18"s, 2);
    EXPECT_EQ(device.Take(),
              (Lines{"received \"Hi\" <5s> <end>", "packet \"Hi\"", "speed 5",
                     "received \"world\" <mark 3> <end>", "packet \"world\"", "index 3",
                     "mark 3 sent", "received \"ab\" <cancel>", "cancel"}));
}

}  // namespace
}  // namespace nivora::emulator

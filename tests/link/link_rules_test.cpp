// The link's byte rules over the fake port: which bytes the device may see,
// the space, repeat and cancel rules and how they meet, the direct writer,
// the index-byte reader, and a closed port that touches nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/link/link_test_support.h"

namespace nivora::linktest {
namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Byte filter

bool DeviceMaySee(int byte) {
    return byte == 0x00 || byte == 0x01 || byte == 0x0D || byte == 0x19 ||
           (byte >= 0x20 && byte <= 0x7E);
}

// What reaches the port when `byte` and then a terminator are sent over a
// link that has sent nothing yet and has already used up its first space.
std::vector<std::string> ExpectedWritesForByteThenEnd(int byte) {
    if (byte == kCancel) return {"\\x18"};  // the terminator after it is swallowed
    if (byte == kEnd) return {"\\x00"};     // the second terminator repeats the first
    if (!DeviceMaySee(byte)) return {"\\x00"};
    return {Printable(Bytes{static_cast<std::uint8_t>(byte), kEnd})};
}

TEST(LinkFilter, EveryByteValueIsPassedDroppedOrCancelsAsTheDeviceNeeds) {
    for (int byte = 0; byte < 256; ++byte) {
        // A caller's sign-extended char counts by its low 8 bits.
        for (int given : {byte, byte - 256}) {
            SCOPED_TRACE("byte " + std::to_string(byte) + " given as " + std::to_string(given));
            OpenLinkOnFreshPort();
            test::Link().spaceSeen = 1;
            test::Link().lastSentByte = -1;

            SendByte(given);
            if (!DeviceMaySee(byte) && byte != kCancel) {
                EXPECT_TRUE(fake::port.calls.empty());
                EXPECT_EQ(test::Link().packetLength, 0);
                EXPECT_EQ(test::Link().lastSentByte, -1);
                EXPECT_EQ(test::Link().cancelPending, 0);
            }
            SendByte(kEnd);
            EXPECT_EQ(PrintableWrites(), ExpectedWritesForByteThenEnd(byte));
        }
    }
}

// ---------------------------------------------------------------------------
// Space, repeat and cancel rules, and how they meet

struct Step {
    enum class Kind { kSend, kDirect, kStop };
    Kind kind;
    std::string bytes;
};

Step Send(std::string bytes) { return {Step::Kind::kSend, std::move(bytes)}; }
Step Direct(std::uint8_t byte) {
    return {Step::Kind::kDirect, std::string(1, static_cast<char>(byte))};
}
Step Stop() { return {Step::Kind::kStop, {}}; }

void RunStep(const Step& step) {
    switch (step.kind) {
        case Step::Kind::kSend: SendText(step.bytes); break;
        case Step::Kind::kDirect: WriteDirect(static_cast<std::uint8_t>(step.bytes[0])); break;
        case Step::Kind::kStop: CancelSpeech(); break;
    }
}

struct RuleCase {
    const char* name;
    std::vector<Step> steps;          // run right after an Open
    std::vector<std::string> writes;  // raw bytes of each write, in order
    std::int32_t cancelPendingAfter;
    std::int32_t spaceSeenAfter;
};

const RuleCase kRuleCases[] = {
    {"FirstSpaceAfterOpenEndsThePacket", {Send("Hello world\0"s)}, {"Hello\0"s, "world\0"s}, 0, 1},
    {"LaterSpacesStaySpaces", {Send("one two three\0"s)}, {"one\0"s, "two three\0"s}, 0, 1},
    {"LineFeedIsDroppedAndEndsNoPacket", {Send("ab\ncd\0"s)}, {"abcd\0"s}, 0, 0},
    {"RepeatedTerminatorsMakeNoEmptyPacket", {Send("a\0\0\0b\0"s)}, {"a\0"s, "b\0"s}, 0, 0},
    {"RunsOfPeriodsAndCommasGoOutAsOne",
     {Send("Wait... ok,,, fine\0"s)},
     {"Wait.\0"s, "ok, fine\0"s},
     0,
     1},
    {"OtherRepeatsAndAlternationsPass",
     {Send("Hmm.,.,!!\x01\x01\r\r\0"s)},
     {"Hmm.,.,!!\x01\x01\r\r\0"s},
     0,
     0},
    // The reset sequence of the opening ended with a terminator.
    {"TerminatorRightAfterOpenIsDropped", {Send("\0go\0"s)}, {"go\0"s}, 0, 0},
    // The first space turns into a terminator that repeats the last one, so
    // it vanishes, and the space rule is used up all the same.
    {"FirstSpaceRightAfterATerminatorIsUsedUp", {Send("a\0 b c\0"s)}, {"a\0"s, "b c\0"s}, 0, 1},
    {"TerminatorRightAfterTheFirstSpaceIsDropped", {Send("a \0b\0"s)}, {"a\0"s, "b\0"s}, 0, 1},
    {"CancelByteDiscardsTheCollectedPacket",
     {Send("abc\x18"
           "de f\0"s)},
     {"\x18"s, "de\0"s, "f\0"s},
     1,
     1},
    {"TerminatorFirstAfterCancelByteIsSwallowed",
     {Send("abc\x18\0de\0"s)},
     {"\x18"s, "de\0"s},
     0,
     0},
    {"CancelByteLeavesTheSpaceRuleUsed",
     {Send("a b\x18 c d\0"s)},
     {"a\0"s, "\x18"s, " c d\0"s},
     1,
     1},
    {"StopDiscardsThePacketAndSwallowsTheFirstTerminator",
     {Send("abc"), Stop(), Send("\0de\0"s)},
     {"\x18"s, "de\0"s},
     0,
     0},
    {"SpaceFirstAfterStopIsSwallowedAsATerminator",
     {Send("x y"), Stop(), Send(" a b\0"s)},
     {"x\0"s, "\x18"s, "a b\0"s},
     0,
     1},
    // Cancel stays armed but can swallow nothing: after the flush the repeat
    // rule drops the terminator first.
    {"WordFirstAfterStopLeavesCancelArmedButHarmless",
     {Stop(), Send("a\0\0b c\0"s)},
     {"\x18"s, "a\0"s, "b\0"s, "c\0"s},
     1,
     1},
    {"StopForgetsTheLastByte", {Send("a."), Stop(), Send(".b\0"s)}, {"\x18"s, ".b\0"s}, 1, 0},
    {"DirectBytesGoOutAtOnceUnfiltered",
     {Send("ab"), Direct(0x0A), Direct(0xFF), Send("c\0"s)},
     {"\n"s, "\xFF"s, "abc\0"s},
     0,
     0},
    // A direct cancel byte clears the repeat memory but arms nothing, so the
    // next terminator goes out on its own.
    {"DirectCancelByteClearsTheRepeatMemoryOnly",
     {Send("a\0"s), Direct(kCancel), Send("\0b\0"s)},
     {"a\0"s, "\x18"s, "\0"s, "b\0"s},
     0,
     0},
};

void PrintTo(const RuleCase& row, std::ostream* out) { *out << row.name; }

class LinkRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LinkRules, WritesThePacketsTheRulesGive) {
    const RuleCase& row = GetParam();
    OpenLinkOnFreshPort();
    for (const Step& step : row.steps) RunStep(step);

    std::vector<std::string> expected;
    for (const std::string& write : row.writes) expected.push_back(Printable(ToBytes(write)));
    EXPECT_EQ(PrintableWrites(), expected);
    EXPECT_EQ(test::Link().packetLength, 0);
    EXPECT_EQ(test::Link().cancelPending, row.cancelPendingAfter);
    EXPECT_EQ(test::Link().spaceSeen, row.spaceSeenAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkRules, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Index-byte reader

TEST(LinkReader, ReturnsMarksOnlyAndCountsAFailedReadAsNoByte) {
    OpenLinkOnFreshPort();
    SendText("ab");
    fake::port.QueueRead({0, 99, 100, 255, fake::kFailedRead, 42});

    std::vector<int> results;
    for (int i = 0; i < 7; ++i) results.push_back(ReadByte());

    // 100 and 255 are consumed and lost; a failed read consumes nothing.
    EXPECT_EQ(results, (std::vector<int>{0, 99, -1, -1, -1, 42, -1}));
    ExpectedCalls expected;
    expected.Read().Read().Read().Read().Read().ClearErrors().Read().Read();
    EXPECT_TRUE(CallsAre(expected));

    // Reading leaves the packet being collected alone.
    SendByte(kEnd);
    EXPECT_EQ(PrintableWrites(), std::vector<std::string>{"ab\\x00"});
}

// ---------------------------------------------------------------------------
// Closed port

void ExpectClosedLinkTouchesNothing() {
    const std::int32_t lengthBefore = test::Link().packetLength;
    const std::int32_t lastBefore = test::Link().lastSentByte;
    const std::int32_t cancelBefore = test::Link().cancelPending;
    const std::int32_t spaceBefore = test::Link().spaceSeen;
    fake::port.QueueRead({5});

    for (int byte = 0; byte < 256; ++byte) SendByte(byte);
    WriteDirect('x');
    EXPECT_EQ(ReadByte(), -1);

    EXPECT_TRUE(fake::port.calls.empty());
    EXPECT_EQ(fake::port.readQueue, std::vector<int>{5});
    EXPECT_EQ(test::Link().packetLength, lengthBefore);
    EXPECT_EQ(test::Link().lastSentByte, lastBefore);
    EXPECT_EQ(test::Link().cancelPending, cancelBefore);
    EXPECT_EQ(test::Link().spaceSeen, spaceBefore);

    // The cancel byte given directly forgets the last byte even so.
    WriteDirect(kCancel);
    EXPECT_EQ(test::Link().lastSentByte, -1);
    EXPECT_TRUE(fake::port.calls.empty());
}

TEST(LinkClosed, NeverOpenedTouchesNothing) {
    fake::port.Reset();
    ExpectClosedLinkTouchesNothing();
}

TEST(LinkClosed, ClosedAfterUseTouchesNothingAndKeepsItsState) {
    OpenLinkOnFreshPort();
    SendText("ab");
    CloseLink();
    ForgetPortRecord();
    ExpectClosedLinkTouchesNothing();
    EXPECT_EQ(test::Link().packetLength, 2);
}

}  // namespace
}  // namespace nivora::linktest

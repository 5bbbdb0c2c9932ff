// The link's writers on a failing line: the exact calls of each retry and
// recovery, what a packet that never got out becomes, and what happens when
// the packet fills before a terminator comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/link/link_test_support.h"

namespace nivora::linktest {
namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Packet flush at a terminator

TEST(PacketFlush, RetriesFromTheFirstByteUntilAnAttemptSucceeds) {
    const Bytes packet = ToBytes("Hi\0"s);
    for (int failures : {1, 2, 30, kPacketAttemptsInBound - 1}) {
        SCOPED_TRACE(std::to_string(failures) + " failed attempts");
        OpenLinkOnFreshPort();
        fake::port.FailWriteAttempts(1, failures);

        SendAll(packet);

        EXPECT_TRUE(CallsAre(ExpectedCalls().FailedPacketAttempts(packet, failures).Write(packet)));
        EXPECT_EQ(fake::port.written, std::vector<Bytes>{packet});
        EXPECT_EQ(fake::port.PausedMs(), failures * kPacketPauseMs);
        EXPECT_EQ(test::Link().packetLength, 0);
    }
}

// Quick failures fill the retry bound long before the 199th attempt; the
// device then counts as not answering until a write goes through again.
TEST(PacketFlush, PacketFailingEveryAttemptIsKeptAndWrittenWholeWithTheNext) {
    OpenLinkOnFreshPort();
    fake::port.FailWriteAttempts(1, kPacketAttemptsInBound);
    const Bytes first = ToBytes("Hi\0"s);

    SendAll(first);
    EXPECT_TRUE(CallsAre(ExpectedCalls().PacketGivenUp(first)));
    EXPECT_TRUE(fake::port.written.empty());
    EXPECT_EQ(test::Link().packetLength, 3);
    EXPECT_EQ(fake::port.PausedMs(), kRetryBoundMs);
    EXPECT_FALSE(DeviceIsAnswering());

    // The leading terminator repeats the kept one's, so no write is tried for
    // it; the next packet goes out behind the kept one in a single write.
    // That write meets the room the last recovery's purge made, which shows
    // nothing; the one after it shows the device reads again.
    SendText("\0Bob\0"s);
    EXPECT_EQ(PrintableWrites(), std::vector<std::string>{"Hi\\x00Bob\\x00"});
    EXPECT_EQ(test::Link().packetLength, 0);
    EXPECT_FALSE(DeviceIsAnswering());
    SendText("Al\0"s);
    EXPECT_TRUE(CallsAre(ExpectedCalls()
                             .PacketGivenUp(first)
                             .ProbeIntoOurOwnRoom(ToBytes("Hi\0Bob\0"s))
                             .Probe(ToBytes("Al\0"s))));
    EXPECT_TRUE(DeviceIsAnswering());
}

TEST(PacketFlush, StopDiscardsAKeptPacket) {
    OpenLinkOnFreshPort();
    fake::port.FailWriteAttempts(1, kPacketAttemptsInBound);
    SendText("Hi\0"s);

    CancelSpeech();
    SendText("Yo\0"s);

    EXPECT_EQ(PrintableWrites(), (std::vector<std::string>{"\\x18", "Yo\\x00"}));
}

// The cancel byte goes out into the room the stop's own purge has just made,
// which a port that buffers offers whether or not the device reads: it does
// not count as the device answering again. The next packet that goes
// through does.
TEST(PacketFlush, StopWhileNotAnsweringDoesNotTakeItsOwnPurgeForTheDevice) {
    OpenLinkOnFreshPort();
    fake::port.FailWriteAttempts(1, kPacketAttemptsInBound);
    const Bytes kept = ToBytes("Hi\0"s);
    SendAll(kept);
    ASSERT_FALSE(DeviceIsAnswering());

    CancelSpeech();
    EXPECT_FALSE(DeviceIsAnswering()) << "the stop's own purge taken for the device reading";
    SendText("Yo\0"s);
    EXPECT_TRUE(DeviceIsAnswering());

    EXPECT_TRUE(CallsAre(
        ExpectedCalls().PacketGivenUp(kept).Purge().ReadModemLines().Write({kCancel}).Probe(
            ToBytes("Yo\0"s))));
}

// ---------------------------------------------------------------------------
// Direct writer

// Nine quick attempts fit well inside the retry bound: the attempt count is
// what ends them, and nine quick failures are no sign of a dead device.
TEST(DirectWrite, RetriesUpToNineAttemptsThenLosesTheByte) {
    for (int failures = 0; failures <= kDirectAttempts; ++failures) {
        SCOPED_TRACE(std::to_string(failures) + " failed attempts");
        OpenLinkOnFreshPort();
        SendText("ab");
        fake::port.FailWriteAttempts(1, failures);

        WriteDirect('Z');

        ExpectedCalls expected;
        expected.FailedDirectAttempts('Z', failures);
        if (failures < kDirectAttempts) expected.Write({'Z'});
        EXPECT_TRUE(CallsAre(expected));
        EXPECT_EQ(fake::port.PausedMs(), failures * kDirectPauseMs);

        // The packet being collected is not the direct writer's business.
        ForgetPortRecord();
        fake::port.writePolicy = nullptr;
        SendByte(kEnd);
        EXPECT_EQ(PrintableWrites(), std::vector<std::string>{"ab\\x00"});
        EXPECT_TRUE(DeviceIsAnswering());
    }
}

TEST(DirectWrite, StopPurgesFirstThenSendsTheCancelByteWithItsRetries) {
    OpenLinkOnFreshPort();
    SendText("abc");
    fake::port.FailWriteAttempts(1, 2);

    CancelSpeech();

    EXPECT_TRUE(
        CallsAre(ExpectedCalls().Purge().FailedDirectAttempts(kCancel, 2).Write({kCancel})));
    EXPECT_EQ(PrintableWrites(), std::vector<std::string>{"\\x18"});
}

// ---------------------------------------------------------------------------
// A full packet

// The bytes as the link sends them when no write fails: cut where the packet fills.
std::vector<Bytes> InFullPackets(const Bytes& text) {
    std::vector<Bytes> packets;
    for (std::size_t start = 0; start < text.size(); start += kPacketBytes) {
        const std::size_t end = std::min(text.size(), start + kPacketBytes);
        packets.emplace_back(text.begin() + static_cast<std::ptrdiff_t>(start),
                             text.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return packets;
}

TEST(FullPacket, LongTextWithoutTerminatorGoesOutInFullPacketsWithNoByteLost) {
    for (std::size_t letters :
         {kPacketBytes - 1, kPacketBytes, kPacketBytes + 1, 3 * kPacketBytes + 88}) {
        SCOPED_TRACE(std::to_string(letters) + " bytes before the terminator");
        OpenLinkOnFreshPort();
        const Bytes text = Concat(Letters(letters), {kEnd});

        SendAll(text);

        EXPECT_EQ(PrintableWrites(), Printable(InFullPackets(text)));
        EXPECT_EQ(test::Link().packetLength, 0);
    }
}

TEST(FullPacket, FullPacketWhoseEarlyWriteFailsGivesWayToTheNewBytes) {
    OpenLinkOnFreshPort();
    const Bytes old = Letters(kPacketBytes);
    fake::port.FailWriteAttempts(1, kPacketAttemptsInBound);

    SendAll(old);
    SendText("new\0"s);

    EXPECT_TRUE(
        CallsAre(ExpectedCalls().PacketGivenUp(old).ProbeIntoOurOwnRoom(ToBytes("new\0"s))));
    EXPECT_EQ(fake::port.PausedMs(), kRetryBoundMs);
}

// A packet kept after its flush failed, with new bytes behind it up to the
// packet's capacity, then one byte more.
class KeptPacketOverflow : public ::testing::Test {
protected:
    const Bytes kept = ToBytes("first\0"s);
    const Bytes behind = Letters(kPacketBytes - 6, 'g');
    const Bytes full = Concat(kept, behind);

    void FillBehindAKeptPacket(int failedAttempts) {
        OpenLinkOnFreshPort();
        fake::port.FailWriteAttempts(1, failedAttempts);
        SendAll(kept);
        SendAll(behind);
        ASSERT_EQ(test::Link().packetLength, static_cast<std::int32_t>(kPacketBytes));
        SendText("zz\0"s);
    }
};

TEST_F(KeptPacketOverflow, KeptAndNewBytesGoOutTogetherWhenTheLineRecovers) {
    FillBehindAKeptPacket(kPacketAttemptsInBound);

    EXPECT_TRUE(CallsAre(
        ExpectedCalls().PacketGivenUp(kept).ProbeIntoOurOwnRoom(full).Probe(ToBytes("zz\0"s))));
}

// While the device does not answer, the early write of a full packet is one
// brief attempt; when it fails the oldest bytes give way at once.
TEST_F(KeptPacketOverflow, KeptAndNewBytesGiveWayWhenTheEarlyWriteFailsToo) {
    FillBehindAKeptPacket(kPacketAttemptsInBound + 1);

    EXPECT_TRUE(
        CallsAre(ExpectedCalls().PacketGivenUp(kept).FailedProbe(full).Probe(ToBytes("zz\0"s))));
    EXPECT_EQ(fake::port.PausedMs(), kRetryBoundMs);
}

}  // namespace
}  // namespace nivora::linktest

// The link's writers on a failing line: the exact calls of each retry, what
// a packet that never got out becomes, how long any line can hold a call,
// and what happens when the packet fills before a terminator comes.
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

TEST(PacketFlush, RetriesUntilAnAttemptGoesThroughWithoutEverPurging) {
    const Bytes packet = ToBytes("Hi\0"s);
    for (int failures : {1, 2, 30, kPacketAttemptsInBound - 1}) {
        SCOPED_TRACE(std::to_string(failures) + " failed attempts");
        OpenLinkOnFreshPort();
        fake::port.FailWriteAttempts(1, failures);

        SendAll(packet);

        EXPECT_TRUE(CallsAre(ExpectedCalls()
                                 .Write(packet)
                                 .FailedPacketRetries(packet, failures - 1)
                                 .Retry(packet, kPacketPauseMs, (failures - 1) * kPacketPauseMs)));
        EXPECT_EQ(fake::port.written, std::vector<Bytes>{packet});
        EXPECT_EQ(fake::port.PausedMs(), failures * kPacketPauseMs);
        EXPECT_EQ(test::Link().packetLength, 0);
        EXPECT_TRUE(DeviceIsAnswering());
    }
}

// The line takes part of a packet and holds the rest back: the retry sends
// the rest only, so the device hears every byte once.
TEST(PacketFlush, AShortWriteResumesWhereTheLineStoppedAndNothingGoesTwice) {
    const Bytes packet = ToBytes("Hello,there\0"s);
    for (std::uint32_t taken = 1; taken < packet.size(); ++taken) {
        SCOPED_TRACE(std::to_string(taken) + " bytes taken by the first attempt");
        OpenLinkOnFreshPort();
        fake::port.writePolicy = [taken](int attempt, const Bytes&) {
            return attempt == 1 ? fake::WriteOutcome::Short(taken) : fake::WriteOutcome::Success();
        };

        SendAll(packet);

        const Bytes rest(packet.begin() + taken, packet.end());
        EXPECT_TRUE(CallsAre(ExpectedCalls().Write(packet).Retry(rest, kPacketPauseMs)));
        EXPECT_EQ(fake::port.Wire(), packet);
        EXPECT_EQ(test::Link().packetLength, 0);
    }
}

// Quick failures fill the retry bound long before the 199th attempt; the
// device then counts as not answering, and the packet is kept.
TEST(PacketFlush, PacketFailingEveryAttemptIsKeptAndWrittenWholeWithTheNext) {
    OpenLinkOnFreshPort();
    fake::port.FailWriteAttempts(1, kPacketAttemptsInBound);
    const Bytes first = ToBytes("Hi\0"s);

    SendAll(first);
    EXPECT_TRUE(CallsAre(ExpectedCalls().PacketGivenUp(first)));
    EXPECT_TRUE(fake::port.written.empty());
    EXPECT_EQ(Pending(), first);
    EXPECT_EQ(fake::port.PausedMs(), kPausedGivingUpMs);
    EXPECT_FALSE(DeviceIsAnswering());

    // The leading terminator repeats the kept one's, so no write is tried for
    // it; the next packet goes out behind the kept one in a single write,
    // once the probe interval has passed.
    fake::port.nowMs += kProbeIntervalMs;
    SendText("\0Bob\0"s);
    EXPECT_EQ(PrintableWrites(), std::vector<std::string>{"Hi\\x00Bob\\x00"});
    EXPECT_TRUE(Pending().empty());
}

// A write into the port's buffer that a failing far end never empties:
// nothing the link does itself may make that room again, and the marks the
// device sent meanwhile are never thrown away by a retry.
TEST(PacketFlush, RetriesOnAStalledLineKeepTheMarksAlreadyReceived) {
    OpenLinkOnFreshPort();
    fake::port.StopReading(4);
    fake::port.QueueRead({17, 18, 19, 20});

    SendText("Hello\0"s);

    EXPECT_TRUE(fake::port.CallsOf(CallKind::kPurge).empty());
    EXPECT_FALSE(DeviceIsAnswering());
    EXPECT_EQ(fake::port.Wire(), ToBytes("Hell"s));
    for (int mark : {17, 18, 19, 20}) EXPECT_EQ(ReadByte(), mark);
}

// A line that takes nothing: CTS low and never rising, the stalled far end
// of a buffering port, or a write failing at once every time. No call may
// be held longer than its bytes' wire time and the retry bound.
TEST(PacketFlush, NoLineHoldsAFlushLongerThanItsWireTimeAndTheRetryBound) {
    struct Stall {
        const char* name;
        void (*arrange)();
    };
    const Stall stalls[] = {
        {"CTS held low", [] { fake::port.ctsLowUntilMs = fake::kNever; }},
        {"a far end that stopped reading", [] { fake::port.StopReading(0); }},
        {"every write failing", [] { fake::port.FailWriteAttempts(1, 1000); }},
        {"every write timing out",
         [] {
             fake::port.writePolicy = [](int, const Bytes&) {
                 return fake::WriteOutcome::TimesOut();
             };
         }},
    };
    for (const Stall& stall : stalls) {
        for (std::size_t length : {std::size_t{1}, std::size_t{40}, kPacketBytes}) {
            SCOPED_TRACE(std::string(stall.name) + ", " + std::to_string(length) + " bytes");
            OpenLinkOnFreshPort();
            stall.arrange();
            const std::uint64_t start = fake::port.nowMs;

            // A full packet goes out early, before its terminator.
            SendAll(Letters(length));
            SendByte(length < kPacketBytes ? kEnd : 'x');
            const std::size_t written = length < kPacketBytes ? length + 1 : length;

            const std::uint64_t held = fake::port.nowMs - start;
            EXPECT_LE(held, FullWaitMs(written) + kRetryBoundMs);
            EXPECT_FALSE(DeviceIsAnswering());
        }
    }
}

TEST(PacketFlush, StopDiscardsAKeptPacket) {
    OpenLinkOnFreshPort();
    fake::port.FailWriteAttempts(1, kPacketAttemptsInBound);
    SendText("Hi\0"s);

    fake::port.nowMs += kProbeIntervalMs;
    CancelSpeech();
    fake::port.nowMs += kProbeIntervalMs;
    SendText("Yo\0"s);

    EXPECT_EQ(PrintableWrites(), (std::vector<std::string>{"\\x18", "Yo\\x00"}));
}

// ---------------------------------------------------------------------------
// Direct writer

// Nine quick attempts fit inside the direct writer's bound: the attempt
// count is what ends them, and nine quick failures are no sign of a dead
// device. A byte the line did not take is owed and goes out first later.
TEST(DirectWrite, RetriesUpToNineAttemptsThenOwesTheByteToTheNextWrite) {
    for (int failures = 0; failures <= kDirectAttempts; ++failures) {
        SCOPED_TRACE(std::to_string(failures) + " failed attempts");
        OpenLinkOnFreshPort();
        SendText("ab");
        fake::port.FailWriteAttempts(1, failures);

        WriteDirect('Z');

        EXPECT_TRUE(CallsAre(
            ExpectedCalls().DirectAttempts({'Z'}, std::min(failures + 1, kDirectAttempts))));
        EXPECT_TRUE(DeviceIsAnswering());

        // The packet being collected is not the direct writer's business;
        // an owed byte goes out in front of it.
        ForgetPortRecord();
        fake::port.writePolicy = nullptr;
        SendByte(kEnd);
        const std::vector<std::string> after = failures < kDirectAttempts
                                                   ? std::vector<std::string>{"ab\\x00"}
                                                   : std::vector<std::string>{"Zab\\x00"};
        EXPECT_EQ(PrintableWrites(), after);
    }
}

TEST(DirectWrite, StopPurgesFirstThenSendsTheCancelByteWithItsRetries) {
    OpenLinkOnFreshPort();
    SendText("abc");
    fake::port.FailWriteAttempts(1, 2);

    CancelSpeech();

    EXPECT_TRUE(CallsAre(ExpectedCalls().Purge(kPurgeForStop).DirectAttempts({kCancel}, 3)));
    EXPECT_EQ(PrintableWrites(), std::vector<std::string>{"\\x18"});
}

// A stop must return at once whatever holds the line, and the device must
// still hear the cancel before any new speech.
TEST(DirectWrite, StopOnAHeldLineReturnsAtOnceAndTheCancelGoesOutFirstLater) {
    OpenLinkOnFreshPort();
    fake::port.ctsLowUntilMs = fake::kNever;
    const std::uint64_t start = fake::port.nowMs;

    CancelSpeech();

    EXPECT_LE(fake::port.nowMs - start, 20u);
    fake::port.ctsLowUntilMs = 0;
    SendText("Yo\0"s);
    EXPECT_EQ(fake::port.Wire(), ToBytes("\x18Yo\0"s));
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

// Right after a stop, a packet that fills goes out early without its
// terminator; the terminator that follows must not be taken for the empty
// packet a stop swallows.
TEST(FullPacket, AFullPacketWrittenEarlyAfterAStopKeepsItsTerminator) {
    OpenLinkOnFreshPort();
    CancelSpeech();
    const Bytes word = Letters(kPacketBytes + 3);

    SendAll(word);
    SendByte(kEnd);

    EXPECT_EQ(fake::port.Wire(), Concat(Concat({kCancel}, word), {kEnd}));
}

// The early write of a full packet that the line does not take: the packet
// stays pending, whole, and goes out in front of the next one.
TEST(FullPacket, AFullPacketTheLineDidNotTakeGoesOutFirstLater) {
    OpenLinkOnFreshPort();
    const Bytes old = Letters(kPacketBytes);
    fake::port.FailWriteAttempts(1, kPacketAttemptsInBound);

    SendAll(old);
    SendByte('n');
    fake::port.nowMs += kProbeIntervalMs;
    SendText("ew\0"s);

    EXPECT_TRUE(CallsAre(ExpectedCalls().PacketGivenUp(old).Probe(Concat(old, ToBytes("new\0"s)))));
    EXPECT_EQ(fake::port.Wire(), Concat(old, ToBytes("new\0"s)));
}

// A line that takes nothing for long: what is pending fills, and then the
// oldest packets give way, whole, to the newest speech, which goes out in
// order once the line takes bytes again.
TEST(PendingBytes, WhenFullTheOldestPacketsGiveWayWholeAndTheNewestGoOutInOrder) {
    OpenLinkOnFreshPort();
    fake::port.ctsLowUntilMs = fake::kNever;
    fake::port.reportsModemLines = true;
    std::vector<Bytes> packets;
    std::size_t sent = 0;
    for (int i = 0; sent < 2 * 8192; ++i) {
        packets.push_back(ToBytes("sentence-" + std::to_string(i) + ",\0"s));
        SendAll(packets.back());
        sent += packets.back().size();
    }
    // The newest whole packets that fit, in order.
    const auto newestThatFit = [&packets] {
        Bytes newest;
        for (std::size_t i = packets.size(); i > 0; --i) {
            if (newest.size() + packets[i - 1].size() > 8192) break;
            newest = Concat(packets[i - 1], newest);
        }
        return newest;
    };
    EXPECT_EQ(Pending(), newestThatFit());

    fake::port.ctsLowUntilMs = 0;
    fake::port.nowMs += kProbeIntervalMs;
    packets.push_back(ToBytes("last\0"s));
    SendAll(packets.back());
    EXPECT_EQ(fake::port.Wire(), newestThatFit());
}

}  // namespace
}  // namespace nivora::linktest

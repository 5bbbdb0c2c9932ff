// The driver over the real POSIX port backend, on a pseudo-terminal whose far
// end misbehaves: hangs up in the middle of a text, sends bytes that are no
// marks or hundreds of marks at once, stops reading while the driver talks.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "driver/serial_synth_driver.h"
#include "link/link.h"
#include "tests/pty/pty_pair.h"

namespace nivora {
namespace {

using pty::Bytes;
using pty::milliseconds;
using Clock = std::chrono::steady_clock;

const Bytes kResetSequence = {0x01, 0x40, 0x00, 0x01, '6', 'B', 0x00};
constexpr auto kPatience = milliseconds(5000);

std::vector<std::uint32_t> reported;

std::int32_t RecordMark(std::uint32_t, std::uint32_t index) {
    reported.push_back(index);
    return 0;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Opens the driver on `line` and takes the reset sequence off the far end.
void OpenOn(pty::PtyPair& line) {
    ASSERT_EQ(theDriver.Open(0, line.SlavePath().c_str(), 0, 0), 0);
    ASSERT_EQ(line.ReceiveAtFarEnd(kResetSequence.size(), kPatience), kResetSequence);
}

// Writes from the far end's own hold on the slave until the line takes no
// more, as if the device had stopped reading long ago.
void FillLineTowardFarEnd(pty::PtyPair& line) {
    const Bytes block(256, 'f');
    while (write(line.SlaveFd(), block.data(), block.size()) > 0) {}
}

// Whether thread `tid` of this process is asleep in the kernel (state S).
bool IsAsleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

// Polls until `count` marks were reported, at most `polls` times.
void PollUntilReported(std::size_t count, int polls) {
    for (int i = 0; i < polls && reported.size() < count; ++i) theDriver.PollIndex();
}

// Three lines of words: right after Open the first word goes out as a packet
// of its own, then one packet per line.
std::string LongText() {
    std::string text;
    for (int line = 0; line < 3; ++line) {
        for (int word = 0; word < 30; ++word) text += "speech ";
        text += "\n";
    }
    return text;
}
constexpr int kLongTextPackets = 4;
// A writer stops retrying this long after its first failure; from then on
// each write is one brief attempt.
constexpr int kRetryBoundMs = 300;
constexpr int kBriefAttemptMs = 5;

class DriverOnPty : public ::testing::Test {
protected:
    void SetUp() override { reported.clear(); }
    void TearDown() override { theDriver.Close(); }
};

TEST_F(DriverOnPty, FarEndHangingUpMidTextLetsSpeakReturnAndANewLineWorks) {
    pty::PtyPair first;
    OpenOn(first);
    // The first space after Open has made its packet, so the long text goes
    // out a line at a time: with the line full, the first line's write waits
    // up to its time-out of 100 ms a byte, and the far end hangs up while the
    // driver waits there.
    theDriver.Speak("one two\n");
    ASSERT_EQ(first.ReceiveAtFarEnd(8, kPatience), BytesOf(std::string("one\0two\0", 8)));
    FillLineTowardFarEnd(first);

    std::atomic<pid_t> speaker{0};
    const std::string text = LongText();
    auto speaking = std::async(std::launch::async, [&] {
        speaker = static_cast<pid_t>(syscall(SYS_gettid));
        return theDriver.Speak(text.c_str());
    });
    const auto waitStart = Clock::now();
    while ((speaker == 0 || !IsAsleep(speaker)) && Clock::now() - waitStart < kPatience) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(speaker != 0 && IsAsleep(speaker)) << "Speak never waited on the full line";

    const auto hangUp = Clock::now();
    first.HangUp();
    // The packet being written when the line went runs into the retry bound;
    // every packet after it is one brief attempt. Allow for a loaded machine.
    const auto retryBound =
        milliseconds(kRetryBoundMs + kLongTextPackets * kBriefAttemptMs) + milliseconds(2000);
    ASSERT_EQ(speaking.wait_for(retryBound), std::future_status::ready)
        << "Speak still blocked " << retryBound.count() << " ms after the hang-up";
    EXPECT_EQ(speaking.get(), 0);
    EXPECT_LT(Clock::now() - hangUp, retryBound);
    EXPECT_FALSE(DeviceIsAnswering());

    EXPECT_EQ(theDriver.Close(), 0);
    pty::PtyPair second;
    OpenOn(second);
    theDriver.Speak("hello world");
    EXPECT_EQ(second.ReceiveAtFarEnd(12, kPatience), BytesOf(std::string("hello\0world\0", 12)));
}

// The far end stops reading while a long text is being written, and the line
// is kept full. Whether a given write finds room on a pty is a race between
// the driver and the test's filler (the kernel frees room a little at a
// time), so what is checked here is what must hold either way: no call is
// held past one attempt's time-out and the retry bound, and once the far end
// reads again the next packet gets through. The state machine itself is
// tested over the fake port's simulated clock.
TEST_F(DriverOnPty, FarEndStoppingMidTextLetsSpeakReturnAndSpeechResumesWhenItReads) {
    pty::PtyPair line;
    OpenOn(line);
    {
        pty::LineFiller filler(line.SlavePath());
        const std::string text = LongText();
        auto speaking =
            std::async(std::launch::async, [&] { return theDriver.Speak(text.c_str()); });
        // Each packet of the text may wait out its time-out, then the bound.
        const auto bound =
            milliseconds(kLongTextPackets * (100 * 220 + kRetryBoundMs)) + milliseconds(2000);
        ASSERT_EQ(speaking.wait_for(bound), std::future_status::ready)
            << "Speak still blocked " << bound.count() << " ms into a line nobody reads";
        EXPECT_EQ(speaking.get(), 0);

        auto more = std::async(std::launch::async, [&] {
            theDriver.Speak("more words nobody hears\n");
            theDriver.StopSpeech();
            return theDriver.PollIndex();
        });
        ASSERT_EQ(more.wait_for(bound), std::future_status::ready) << "calls after it blocked";
        EXPECT_EQ(more.get(), 0);
    }
    // The far end reads again: speech goes on. (Whether the link already
    // takes the device for answering depends on what the pty let through
    // after the stop's purge; the fake port's tests pin those rules.)
    static_cast<void>(line.ReceiveUntilQuiet(milliseconds(100)));
    theDriver.Speak("back\n");
    const Bytes received = line.ReceiveUntilQuiet(milliseconds(300));
    const Bytes tail = BytesOf(std::string("back\0", 5));
    ASSERT_GE(received.size(), tail.size());
    EXPECT_EQ(Bytes(received.end() - 5, received.end()), tail);
}

TEST_F(DriverOnPty, BytesAboveNinetyNineAtTheFarEndAreSkipped) {
    pty::PtyPair line;
    OpenOn(line);
    theDriver.SetIndexCallback(RecordMark, 0);
    line.SendFromFarEnd({5, 200, 17, 100, 255, 42, 0x80, 99});
    PollUntilReported(4, 2000);
    EXPECT_EQ(reported, (std::vector<std::uint32_t>{5, 17, 42, 99}));
    for (int i = 0; i < 20; ++i) theDriver.PollIndex();
    EXPECT_EQ(reported.size(), 4u) << "a poll reported a mark nobody sent";
}

// Ten rounds of 0..99 arrive at once; each poll takes one, and every drop
// from 99 to 0 counts another hundred.
TEST_F(DriverOnPty, BurstOfAThousandMarksIsReportedWholeAndInOrder) {
    pty::PtyPair line;
    OpenOn(line);
    theDriver.SetIndexCallback(RecordMark, 0);
    Bytes burst;
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        burst.push_back(static_cast<std::uint8_t>(i % 100));
        expected.push_back(i);
    }
    line.SendFromFarEnd(burst);
    PollUntilReported(expected.size(), 20000);
    EXPECT_EQ(reported, expected);
}

TEST_F(DriverOnPty, StopSpeechGetsTheCancelByteOutWhileTheFarEndIsNotReading) {
    pty::PtyPair line;
    OpenOn(line);
    theDriver.Speak("words nobody reads\nmore words nobody reads\n");
    FillLineTowardFarEnd(line);

    const auto start = Clock::now();
    EXPECT_EQ(theDriver.StopSpeech(), 0);
    // The purges (StopSpeech's own, or the retry's after a timed-out
    // attempt) make room; without them every one of the nine attempts would
    // wait out the write time-out and the cancel byte would be lost.
    EXPECT_LT(Clock::now() - start, milliseconds(500));

    const Bytes backlog = line.ReceiveUntil(kCancelByte, kPatience);
    ASSERT_FALSE(backlog.empty());
    EXPECT_EQ(backlog.back(), kCancelByte) << "the cancel byte never arrived";
    EXPECT_EQ(line.ReceiveUntilQuiet(milliseconds(50)), Bytes{}) << "bytes after the cancel";

    theDriver.Speak("again now");
    EXPECT_EQ(line.ReceiveAtFarEnd(10, kPatience), BytesOf(std::string("again\0now\0", 10)));
}

}  // namespace
}  // namespace nivora

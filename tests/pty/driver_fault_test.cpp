// The driver over the real POSIX port backend, on a pseudo-terminal left as
// the kernel leaves a fresh tty, with a far end that behaves as real lines
// do: sends the index bytes that are XON and XOFF, stops reading while the
// port buffers, holds output suspended, lets bytes through now and then,
// hangs up and comes back behind the same name.
//
// A call's time is checked against a hang guard far above its bound, so that
// a loaded machine passes while a call held for seconds fails; the bounds
// themselves are measured on the simulated clock (./run bench).
#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/log.h"
#include "driver/serial_synth_driver.h"
#include "link/link.h"
#include "tests/pty/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace nivora {
namespace {

using pty::Bytes;
using pty::milliseconds;
using Clock = std::chrono::steady_clock;

const Bytes kResetSequence = {0x01, 0x40, 0x00, 0x01, '6', 'B', 0x00};
constexpr auto kPatience = milliseconds(5000);
// Far above any call's bound (0.6 s for the largest packet, 0.8 s for Open),
// far below the seconds a line used to hold a call for.
constexpr auto kHangGuard = milliseconds(3000);

std::vector<std::uint32_t> reported;

std::int32_t RecordMark(std::uint32_t, std::uint32_t index) {
    reported.push_back(index);
    return 0;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Opens the driver on `port` and takes the reset sequence off the far end.
void OpenOn(pty::PtyPair& line, const std::string& port) {
    ASSERT_EQ(theDriver.Open(0, port.c_str(), 0, 0), 0);
    ASSERT_EQ(line.ReceiveAtFarEnd(kResetSequence.size(), kPatience), kResetSequence);
}
void OpenOn(pty::PtyPair& line) { OpenOn(line, line.SlavePath()); }

// Writes from the far end's own hold on the slave until the line takes no
// more, as if the device had stopped reading long ago.
void FillLineTowardFarEnd(pty::PtyPair& line) {
    const Bytes block(256, 'f');
    while (write(line.SlaveFd(), block.data(), block.size()) > 0) {}
}

// Polls until `count` marks were reported, at most `polls` times.
void PollUntilReported(std::size_t count, int polls) {
    for (int i = 0; i < polls && reported.size() < count; ++i) theDriver.PollIndex();
}

// How long `call` held the caller.
template <typename Call>
milliseconds Timed(Call call) {
    const auto start = Clock::now();
    call();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// A sentence of a screen reader's, about 250 bytes.
std::string Sentence(int index) {
    std::string text = "Sentence " + std::to_string(index) + ":";
    while (text.size() < 240) text += " words the reader says";
    return text + ".\n";
}

class DriverOnPty : public ::testing::Test {
protected:
    void SetUp() override { reported.clear(); }
    void TearDown() override {
        theDriver.Close();
        diagnostics::ApplySettings("", 0);
    }
};

// A fresh tty has IXON on: the device's marks 17 and 19 are XON and XOFF to
// it, and 19 would stop the driver's output. The line's mode turns that off.
TEST_F(DriverOnPty, MarksThatAreXonAndXoffReachTheHostAndSpeechGoesOn) {
    pty::PtyPair line;
    OpenOn(line);
    theDriver.SetIndexCallback(RecordMark, 0);

    line.SendFromFarEnd({17, 18, 19, 20});
    PollUntilReported(4, 2000);
    EXPECT_EQ(reported, (std::vector<std::uint32_t>{17, 18, 19, 20}));

    const auto held = Timed([] { theDriver.Speak("still speaking\n"); });
    EXPECT_LT(held, kHangGuard);
    EXPECT_EQ(line.ReceiveAtFarEnd(15, kPatience), BytesOf(std::string("still\0speaking\0", 15)));
}

// A far end that stopped reading behind a port that buffers: the pty takes
// some 12 KB, the link keeps 8 KB more, then the oldest speech gives way.
// Every Speak returns within its bound, the link takes the device for not
// answering, and what gave way is logged.
TEST_F(DriverOnPty, AStalledReaderHoldsNoSpeakAndWhatGaveWayIsLogged) {
    test::TempDir dir("pty");
    const std::string log = dir.File("nivora.log");
    pty::PtyPair line;
    OpenOn(line);
    diagnostics::ApplySettings(log.c_str(), 0);

    milliseconds longest{0};
    std::size_t said = 0;
    for (int sentence = 0; said < 48 * 1024; ++sentence) {
        const std::string text = Sentence(sentence);
        longest = std::max(longest, Timed([&] { theDriver.Speak(text.c_str()); }));
        said += text.size();
    }

    EXPECT_LT(longest, kHangGuard);
    EXPECT_FALSE(DeviceIsAnswering());
    const std::string written = test::ReadFile(log);
    EXPECT_NE(written.find("device not answering"), std::string::npos) << written;
    EXPECT_NE(written.find("gave way to newer speech"), std::string::npos) << written;
}

// The reader that stopped reads again: the line takes the driver's bytes
// once more, and after a few sentences that show it the device is taken for
// answering again; the speech the link kept went out first.
TEST_F(DriverOnPty, AStalledReaderThatReadsAgainIsAnsweringAgainAndHearsTheKeptSpeech) {
    pty::PtyPair line;
    OpenOn(line);
    FillLineTowardFarEnd(line);
    for (int sentence = 0; sentence < 20 && DeviceIsAnswering(); ++sentence) {
        theDriver.Speak(Sentence(sentence).c_str());
    }
    ASSERT_FALSE(DeviceIsAnswering());
    theDriver.Speak("kept words\n");

    // The far end reads all it is sent, through the last word said.
    constexpr char kLastWord = 'Z';
    auto reading = std::async(std::launch::async, [&] {
        return line.ReceiveUntil(static_cast<std::uint8_t>(kLastWord), 2 * kPatience);
    });
    // A few words at a time, each poll's read time-out apart: each write
    // carries enough to show the line taking bytes, and far less than the
    // link keeps, however many it takes.
    const auto deadline = Clock::now() + kPatience;
    while (!DeviceIsAnswering() && Clock::now() < deadline) {
        theDriver.Speak("more words\n");
        theDriver.PollIndex();
    }
    EXPECT_TRUE(DeviceIsAnswering());
    theDriver.Speak("Z\n");
    const Bytes heard = reading.get();

    const std::string text(heard.begin(), heard.end());
    const std::size_t kept = text.find(std::string("kept words\0", 11));
    EXPECT_NE(kept, std::string::npos) << "the kept speech was not heard";
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), kLastWord);
}

// Marks the device sent while a write waited on a full line: no retry may
// throw them away.
TEST_F(DriverOnPty, MarksThatArriveWhileAWriteWaitsAreAllReported) {
    pty::PtyPair line;
    OpenOn(line);
    theDriver.SetIndexCallback(RecordMark, 0);
    FillLineTowardFarEnd(line);
    line.SendFromFarEnd({5, 6, 7});
    ASSERT_TRUE(line.WaitUntilDriverCanRead(kPatience));

    EXPECT_LT(Timed([] { theDriver.Speak("nobody reads this\n"); }), kHangGuard);

    PollUntilReported(3, 2000);
    EXPECT_EQ(reported, (std::vector<std::uint32_t>{5, 6, 7}));
}

// A line that takes part of a packet and holds the rest: once the far end
// reads, it has every byte once, the head not twice.
TEST_F(DriverOnPty, APacketTheLineTookInPartReachesTheFarEndOnce) {
    pty::PtyPair line;
    OpenOn(line);
    FillLineTowardFarEnd(line);
    // Room for a part of the packet, not all of it.
    static_cast<void>(line.ReceiveAtFarEnd(64, kPatience));
    const std::string packet = "Head-of-a-packet-that-is-longer-than-the-room-the-far-end-made-" +
                               std::string(150, 'x') + "-tail";

    auto speaking =
        std::async(std::launch::async, [&] { return theDriver.Speak((packet + "\n").c_str()); });
    // The far end reads everything while the driver retries the rest.
    Bytes received = line.ReceiveUntil(0x00, kPatience);
    ASSERT_EQ(speaking.wait_for(kHangGuard), std::future_status::ready);
    const Bytes rest = line.ReceiveUntilQuiet(milliseconds(200));
    received.insert(received.end(), rest.begin(), rest.end());

    std::size_t start = 0;
    while (start < received.size() && received[start] == 'f') ++start;
    const Bytes afterFiller(received.begin() + static_cast<std::ptrdiff_t>(start), received.end());
    // The first space after Open ends a packet of its own; there is none here.
    EXPECT_EQ(afterFiller, BytesOf(packet + std::string(1, '\0')));
}

// A USB adapter unplugged and plugged back behind the same name, as udev's
// stable names do: the driver reaches the device again without a new Open,
// its settings first.
TEST_F(DriverOnPty, AReplugBehindTheSameNameIsReachedAgainWithItsSettings) {
    test::TempDir dir("pty");
    const std::string byId = dir.File("usb-Maker_Adapter_A50285BI-if00-port0");
    auto first = std::make_unique<pty::PtyPair>();
    std::filesystem::create_symlink(first->SlavePath(), byId);
    OpenOn(*first, byId);
    theDriver.Speak(
        "\x01"
        "3O"
        "\x01"
        "7s"
        "hello\n");
    ASSERT_FALSE(first->ReceiveUntil('\0', kPatience).empty());

    first.reset();  // unplugged: the line hangs up, the node goes
    EXPECT_LT(Timed([] { theDriver.Speak("lost words\n"); }), kHangGuard);
    EXPECT_TRUE(PortIsLost());

    pty::PtyPair second;
    std::filesystem::remove(byId);
    std::filesystem::create_symlink(second.SlavePath(), byId);
    // The host only polls; a poll opens the port again, at most once a second.
    Bytes received;
    const auto deadline = Clock::now() + kPatience;
    while (received.size() < 12 && Clock::now() < deadline) {
        theDriver.PollIndex();
        const Bytes more = second.ReceiveAtFarEnd(64, milliseconds(5));
        received.insert(received.end(), more.begin(), more.end());
    }
    EXPECT_FALSE(PortIsLost());
    const Bytes settings =
        BytesOf(std::string("\x01"
                            "6B\0"
                            "\x01"
                            "3O\0"
                            "\x01"
                            "7s\0",
                            12));
    ASSERT_GE(received.size(), settings.size());
    EXPECT_EQ(Bytes(received.begin(), received.begin() + 12), settings);
    theDriver.Speak("again\n");
    const Bytes tail = second.ReceiveUntil('n', kPatience);
    EXPECT_EQ(Bytes(tail.end() - 5, tail.end()), BytesOf("again"));
}

// Lines that hold output or let a byte through now and then: a far end
// that holds output suspended and asserts it again all the time (as a
// device holding CTS low, on a port without modem lines), and one that
// reads a byte or two at random moments, far slower than the line's speed.
class TroubledFarEnd {
public:
    enum class Kind { kHoldsOutputSuspended, kReadsNowAndThen };

    TroubledFarEnd(pty::PtyPair& line, Kind kind)
        : thread_([this, &line, kind] { Run(line, kind); }) {
        // Held from the start.
        if (kind == Kind::kHoldsOutputSuspended) static_cast<void>(tcflow(line.SlaveFd(), TCOOFF));
    }
    ~TroubledFarEnd() {
        stop_ = true;
        thread_.join();
    }

private:
    void Run(pty::PtyPair& line, Kind kind) {
        std::mt19937 random(20261230);
        std::uniform_int_distribution<int> holdUs(50, 2000);
        std::uniform_int_distribution<int> readGapMs(20, 200);
        while (!stop_) {
            if (kind == Kind::kHoldsOutputSuspended) {
                static_cast<void>(tcflow(line.SlaveFd(), TCOOFF));
                std::this_thread::sleep_for(std::chrono::microseconds(holdUs(random)));
            } else {
                std::uint8_t byte[2];
                static_cast<void>(read(line.MasterFd(), byte, sizeof byte));
                std::this_thread::sleep_for(milliseconds(readGapMs(random)));
            }
        }
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The device dies while a long Speak is under way and the line holds: the
// Speak returns within its bound, and a stop as the next call at once.
TEST_F(DriverOnPty, ADeviceThatDiesDuringALongSpeakHoldsNeitherItNorTheStop) {
    pty::PtyPair line;
    OpenOn(line);
    theDriver.Speak("one two\n");
    ASSERT_EQ(line.ReceiveAtFarEnd(8, kPatience), BytesOf(std::string("one\0two\0", 8)));
    {
        TroubledFarEnd dead(line, TroubledFarEnd::Kind::kHoldsOutputSuspended);
        const std::string text(600, 'w');
        EXPECT_LT(Timed([&] { theDriver.Speak(text.c_str()); }), kHangGuard);
        EXPECT_LT(Timed([] { theDriver.StopSpeech(); }), milliseconds(500));
        EXPECT_FALSE(DeviceIsAnswering());
    }
    static_cast<void>(tcflow(line.SlaveFd(), TCOON));
}

TEST_F(DriverOnPty, ALineThatFlickersNeverPassesForAnsweringAndHoldsNoCall) {
    for (auto kind :
         {TroubledFarEnd::Kind::kReadsNowAndThen, TroubledFarEnd::Kind::kHoldsOutputSuspended}) {
        SCOPED_TRACE(kind == TroubledFarEnd::Kind::kReadsNowAndThen ? "reads now and then"
                                                                    : "holds output");
        pty::PtyPair line;
        OpenOn(line);
        FillLineTowardFarEnd(line);
        milliseconds longest{0};
        int flips = 0;
        {
            TroubledFarEnd farEnd(line, kind);
            bool wasAnswering = true;
            for (int sentence = 0; sentence < 40; ++sentence) {
                const std::string text = Sentence(sentence);
                longest = std::max(longest, Timed([&] { theDriver.Speak(text.c_str()); }));
                longest = std::max(longest, Timed([] { theDriver.PollIndex(); }));
                if (DeviceIsAnswering() && !wasAnswering) ++flips;
                wasAnswering = DeviceIsAnswering();
            }
        }
        EXPECT_LT(longest, kHangGuard);
        EXPECT_EQ(flips, 0) << "the link took the flickering line for answering again";
        EXPECT_FALSE(DeviceIsAnswering());
        static_cast<void>(tcflow(line.SlaveFd(), TCOON));
        theDriver.Close();
    }
}

// Output held suspended by the far end: Close lets the port go at once.
TEST_F(DriverOnPty, CloseWithOutputHeldReturnsAtOnce) {
    pty::PtyPair line;
    OpenOn(line);
    ASSERT_EQ(tcflow(line.SlaveFd(), TCOOFF), 0);
    theDriver.Speak("held back\n");

    EXPECT_LT(Timed([] { theDriver.Close(); }), milliseconds(500));
    ASSERT_EQ(tcflow(line.SlaveFd(), TCOON), 0);
}

// udev's stable names: long, and by-path ones hold ':'.
TEST_F(DriverOnPty, APortByALongNameWithColonsOpensWhole) {
    test::TempDir dir("pty");
    const std::string byPath = dir.File("pci-0000:00:14.0-usb-0:2:1.0-port0");
    pty::PtyPair line;
    std::filesystem::create_symlink(line.SlavePath(), byPath);

    OpenOn(line, byPath);
    theDriver.Speak("hello\n");
    EXPECT_EQ(line.ReceiveAtFarEnd(6, kPatience), BytesOf(std::string("hello\0", 6)));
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

// A stop on a line nobody reads: the stop's own purge makes room, so the
// cancel byte gets onto the line and nothing follows it.
TEST_F(DriverOnPty, StopSpeechGetsTheCancelByteOutWhileTheFarEndIsNotReading) {
    pty::PtyPair line;
    OpenOn(line);
    theDriver.Speak("words nobody reads\nmore words nobody reads\n");
    FillLineTowardFarEnd(line);

    EXPECT_LT(Timed([] { EXPECT_EQ(theDriver.StopSpeech(), 0); }), milliseconds(500));

    const Bytes backlog = line.ReceiveUntil(kCancelByte, kPatience);
    ASSERT_FALSE(backlog.empty());
    EXPECT_EQ(backlog.back(), kCancelByte) << "the cancel byte never arrived";
    EXPECT_EQ(line.ReceiveUntilQuiet(milliseconds(50)), Bytes{}) << "bytes after the cancel";

    theDriver.Speak("again now");
    EXPECT_EQ(line.ReceiveAtFarEnd(10, kPatience), BytesOf(std::string("again\0now\0", 10)));
}

}  // namespace
}  // namespace nivora

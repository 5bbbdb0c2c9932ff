// The far end's behaviours, each commanded while the emulator runs and seen
// from the driver's side of the line: a plain pty writer and reader that opens
// the link as the driver does and sets it raw as the driver's Open will.
// Every wait is bounded and waits for an event: a command's acknowledgement, a
// trace line, room to write, a byte to read.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "driver_line.h"
#include "flicker.h"
#include "tests/support/child_process.h"
#include "tests/support/emulator_process.h"
#include "tests/support/temp_dir.h"

namespace nivora::emulator {
namespace {

using namespace std::string_literals;
using test::EmulatorProcess;
using test::Milliseconds;
using test::TempDir;

constexpr Milliseconds kWait = EmulatorProcess::kReadTimeout;
// Long enough for a resumed output to show: room that nothing on the line
// should give back stays away for it.
constexpr Milliseconds kStillHeld{100};

bool LinkExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string LinkTarget(const std::string& path) {
    char target[256] = {};
    return ::readlink(path.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

std::string Packet(const std::string& text) { return "packet \"" + text + "\""; }

// The emulator's time stamp of the `n`th trace line (from 1) that holds `words`.
double TimeOfLine(const EmulatorProcess& emulator, const std::string& words, std::size_t n) {
    for (const std::string& line : emulator.Lines())
        if (line.find(words) != std::string::npos && --n == 0) return std::stod(line);
    return -1;
}

TEST(FarEnd, StopReadingFillsThePtysBufferThenLeavesNoRoomAndReadTakesEveryByte) {
    TempDir dir("emulator");
    EmulatorProcess emulator(dir, {"--instant"});
    DriverLine line(emulator.Link());
    ASSERT_TRUE(line.IsOpen());
    ASSERT_EQ(emulator.Command("stop-reading"), "line stop-reading");

    const std::string packet = std::string(99, 'x') + '\0';
    const std::size_t taken = line.WriteUntilFull(packet);
    EXPECT_EQ(errno, EAGAIN);
    // The pty's own buffer: some kilobytes, not an endless sink.
    EXPECT_GE(taken, 4096u);
    EXPECT_LT(taken, 65536u);
    EXPECT_FALSE(line.WaitForRoom(Milliseconds(0)));

    ASSERT_EQ(emulator.Command("read"), "line read");
    ASSERT_TRUE(line.WaitForRoom(kWait));
    line.Send(packet.substr(taken % packet.size()));
    EXPECT_TRUE(emulator.WaitForLines(Packet(std::string(99, 'x')), taken / packet.size() + 1))
        << "every byte written while the device did not read arrives";
}

TEST(FarEnd, HoldLeavesNoRoomThatTheWritersPurgeOrOwnTcoonGivesBack) {
    TempDir dir("emulator");
    EmulatorProcess emulator(dir, {"--instant", "--do", "hold"});
    DriverLine line(emulator.Link());
    ASSERT_TRUE(line.IsOpen());
    ASSERT_TRUE(emulator.WaitForLine("line hold"));

    // No room at all, though nothing waits in the line.
    EXPECT_EQ(line.WriteNow("a"), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(::tcflush(line.Fd(), TCOFLUSH), 0);
    EXPECT_FALSE(line.WaitForRoom(Milliseconds(0))) << "a purge makes no room on a held line";

    // The writer's own TCOON resumes the output until the hold is asserted again.
    ASSERT_EQ(::tcflow(line.Fd(), TCOON), 0);
    EXPECT_TRUE(line.WaitUntilFull(kWait)) << "the hold was not asserted again";
    EXPECT_FALSE(line.WaitForRoom(kStillHeld));

    ASSERT_EQ(emulator.Command("release"), "line release");
    ASSERT_TRUE(line.WaitForRoom(kWait));
    line.Send("ok\0"s);
    EXPECT_TRUE(emulator.WaitForLines(Packet("ok"), 1));
}

// Either way the line is blocked, the flicker lets bytes through now and then,
// never faster than 9600 baud from its start, and its end lets the rest go.
TEST(FarEnd, FlickerLetsBytesThroughAtNoMoreThanTheLinesPace) {
    struct Case {
        const char* blocked;
        const char* ended;
    };
    constexpr std::size_t kPackets = 100, kSeen = 4;
    for (const Case& c : {Case{"stop-reading", "read"}, Case{"hold", "release"}}) {
        SCOPED_TRACE(c.blocked);
        TempDir dir("emulator");
        EmulatorProcess emulator(dir, {"--instant", "--seed", "5"});
        DriverLine line(emulator.Link());
        ASSERT_TRUE(line.IsOpen());
        ASSERT_TRUE(emulator.Command(c.blocked));
        ASSERT_EQ(emulator.Command("flicker"), "line flicker seed 5");
        const double startMs = std::stod(emulator.Lines().back());

        // A held line takes the bytes in its first window, an unread one at once.
        std::string packets;
        for (std::size_t i = 0; i < kPackets; ++i) packets += "a\0"s;
        std::thread writer([&] { line.Send(packets); });
        const bool seen = emulator.WaitForLines(Packet("a"), kSeen);
        writer.join();
        ASSERT_TRUE(seen);
        const double seenMs = TimeOfLine(emulator, Packet("a"), kSeen);
        EXPECT_LE(2.0 * kSeen, (seenMs - startMs) * kLineBytesPerMs + 1)
            << "faster than the line's pace: " << seenMs - startMs << " ms";

        ASSERT_EQ(emulator.Command(c.ended), std::string("line ") + c.ended);
        EXPECT_TRUE(emulator.WaitForLines(Packet("a"), kPackets));
    }
}

// The kernel hands a pty's buffer back a moment after a purge or a write
// (freeing what it has moved on), so room can show for a moment after a fill
// or refill; the fill takes it at its next look, a millisecond on.
TEST(FarEnd, FillTakesTheRoomOfEveryPurgeAndReadDropsTheFiller) {
    TempDir dir("emulator");
    EmulatorProcess emulator(dir, {"--instant"});
    DriverLine line(emulator.Link());
    ASSERT_TRUE(line.IsOpen());
    const auto filled = emulator.Command("fill");
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->rfind("line fill ", 0), 0u) << *filled;
    EXPECT_TRUE(line.WaitUntilFull(kWait));

    ASSERT_EQ(::tcflush(line.Fd(), TCOFLUSH), 0);
    ASSERT_TRUE(emulator.WaitForLine("line refilled "));
    EXPECT_TRUE(line.WaitUntilFull(kWait)) << "the room the purge made was not taken";

    ASSERT_EQ(emulator.Command("read"), "line read (what the fill left unread discarded)");
    line.Send("ok\0"s);
    EXPECT_TRUE(emulator.WaitForLines(Packet("ok"), 1)) << "the filler was read as the driver's";
}

// The marks 17 and 19 are XON and XOFF to a line that keeps the kernel's
// IXON: only a raw line reads them.
TEST(FarEnd, SendDeliversBytesInOrderAsTheReadersModesLeaveThem) {
    struct Case {
        const char* name;
        DriverLine::Modes modes;
        Bytes read;
    };
    for (const Case& c : {Case{"raw", DriverLine::Modes::kRaw, {17, 19, 'A', '\n'}},
                          Case{"as found", DriverLine::Modes::kAsFound, {'A', '\n'}}}) {
        SCOPED_TRACE(c.name);
        TempDir dir("emulator");
        EmulatorProcess emulator(dir);
        DriverLine line(emulator.Link(), c.modes);
        ASSERT_TRUE(line.IsOpen());
        ASSERT_EQ(emulator.Command("send 0x11 19 65 0x0a"), "line send 17 19 65 10");
        // Bytes come in order, so 17 and 19, had they come, would be first.
        EXPECT_EQ(line.Read(c.read.size(), kWait), c.read);
    }
}

TEST(FarEnd, VanishHangsTheLineUpAndReturnBringsANewOneAtPowerOn) {
    TempDir dir("emulator");
    EmulatorProcess emulator(dir);
    DriverLine old(emulator.Link());
    ASSERT_TRUE(old.IsOpen());
    old.Send(
        "\x01"
        "3s\0\x01"
        "80p\0"s);
    ASSERT_TRUE(emulator.WaitForLine("pitch 80"));

    ASSERT_EQ(emulator.Command("vanish"), "line vanish");
    EXPECT_EQ(old.WriteNow("a"), -1);
    EXPECT_EQ(errno, EIO);
    std::uint8_t byte = 0;
    EXPECT_EQ(::read(old.Fd(), &byte, 1), 0) << "a read finds the end of the file";
    EXPECT_FALSE(LinkExists(emulator.Link()));
    EXPECT_EQ(emulator.Command("hold"), "line hold refused: the line has vanished");

    const auto returned = emulator.Command("return");
    ASSERT_TRUE(returned);
    EXPECT_EQ(*returned, "line return " + emulator.SlavePath() +
                             ", power on: speed 6 pitch 50 volume 6 voice 0 Paul");
    EXPECT_EQ(LinkTarget(emulator.Link()), emulator.SlavePath());
    {
        DriverLine found(emulator.Link(), DriverLine::Modes::kAsFound);
        termios tio{};
        ASSERT_EQ(::tcgetattr(found.Fd(), &tio), 0);
        EXPECT_TRUE(tio.c_iflag & IXON) << "the new line is at the kernel's modes again";
    }
    DriverLine fresh(emulator.Link());
    ASSERT_TRUE(fresh.IsOpen());
    fresh.Send(
        "hi\x01"
        "5i\0"s);
    EXPECT_EQ(fresh.ReadMarks(1), std::vector<int>{5});
}

TEST(FarEnd, ScheduleVanishesAndReturnsByItself) {
    TempDir dir("emulator");
    test::SpawnOptions spawn;
    spawn.argv = {test::EmulatorProgram(),
                  "--link",
                  dir.File("line"),
                  "--vanish-after",
                  "0",
                  "--return-after",
                  "0",
                  "--timeout",
                  "30"};
    test::ChildProcess emulator(spawn);
    std::vector<std::string> events;
    while (events.size() < 3) {
        const auto line = emulator.ReadLine(kWait);
        ASSERT_TRUE(line);
        events.push_back(events.empty() ? *line : test::WithoutTimeStamp(*line));
    }
    EXPECT_EQ(events[1], "line vanish");
    const std::string slave = events[0].substr(std::string("pty ").size());
    EXPECT_EQ(events[2].rfind("line return /dev/", 0), 0u) << events[2];
    EXPECT_EQ(LinkTarget(dir.File("line")), events[2].substr(12, events[2].find(',') - 12));
    EXPECT_EQ(emulator.Stop(SIGTERM, kWait), 0);
}

// Every command is answered, so that no test waits in vain for one.
TEST(FarEnd, CommandsThatCannotBeCarriedOutAreAnsweredWithTheReason) {
    TempDir dir("emulator");
    EmulatorProcess emulator(dir);
    for (const auto& [command, answer] : std::vector<std::pair<std::string, std::string>>{
             {"jump", "line unknown-command \"jump\""},
             {"send 256", "line send refused: \"256\" is no byte"},
             {"send", "line send refused: no bytes"},
             {"flicker", "line flicker refused: the line is neither held nor unread"},
             {"return", "line return refused: the line is there"},
         })
        EXPECT_EQ(emulator.Command(command), answer);
}

}  // namespace
}  // namespace nivora::emulator

// The emulator program itself: started on a real pty, spoken to as the driver
// would, stopped by a signal or its time-out. Every wait is bounded.
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "audio.h"
#include "driver_line.h"
#include "json_line.h"
#include "tests/support/child_process.h"
#include "tests/support/emulator_process.h"
#include "tests/support/temp_dir.h"

namespace nivora::emulator {
namespace {

using namespace std::string_literals;
using test::ChildProcess;
using test::EmulatorProcess;
using test::ReadFile;
using test::TempDir;

// Generous: the sanitizer build starts slowly.
constexpr test::Milliseconds kWait{10000};

// The emulator run as a plain program, for what it does before any pty exists.
ChildProcess StartBare(const std::vector<std::string>& args) {
    test::SpawnOptions spawn;
    spawn.argv = {test::EmulatorProgram()};
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    return ChildProcess(spawn);
}

TEST(EmulatorProcess, InstantSessionSendsMarksBackAndStopsCleanlyOnSigterm) {
    TempDir dir("emulator");
    const std::string json = dir.File("trace.json"), svg = dir.File("timeline.svg");
    // With --instant the marks come back without any speaking time, and both output files are
    // requested so that one session checks them all.
    EmulatorProcess emulator(dir, {"--instant", "--trace-json", json, "--timeline", svg});
    const std::string link = emulator.Link();
    DriverLine line(link);
    ASSERT_TRUE(line.IsOpen());
    const std::string slave = emulator.SlavePath();
    ASSERT_FALSE(slave.empty());
    // readlink adds no terminating zero. The buffer starts zeroed and one byte is held back, so
    // the result is a proper C string.
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), slave);

    line.Send("\x01@\0"s);
    line.Send(
        "\x01"
        "6B\0"s);
    line.Send(
        "Hello\x01"
        "17i\0world\x01"
        "18i\0"s);
    // Two texts and two marks were sent in one write; the marks must return in that order.
    EXPECT_EQ(line.ReadMarks(2), (std::vector<int>{17, 18}));
    // Waiting for this line before the signal makes sure the last mark has been traced, so the
    // session is complete when it stops.
    ASSERT_TRUE(emulator.WaitForLine("mark 18 sent"));

    EXPECT_EQ(emulator.Stop(SIGTERM), 0);
    // Holds the trace from its start, including lines that WaitForLine has already passed; the
    // search below relies on that.
    const auto& lines = emulator.ReadToEnd();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" exit SIGTERM"), std::string::npos) << lines.back();
    // The leading space ties each match to the start of the words after the time stamp.
    for (const char* expected : {" reset", " command B 6", " packet \"Hello\"", " index 17",
                                 " mark 17 sent", " packet \"world\""})
        EXPECT_TRUE(std::any_of(
            lines.begin(), lines.end(),
            [&](const std::string& l) { return l.find(expected) != std::string::npos; }))
            << "missing: " << expected;

    struct stat st {};
    // lstat looks at the link itself. stat would follow it and could fail just because the pty is
    // gone, even with the link still there.
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link outlives the emulator";
    std::istringstream jsonLines(ReadFile(json));
    std::string jsonLine, lastEvent;
    int count = 0;
    while (std::getline(jsonLines, jsonLine)) {
        const auto fields = ParseJsonLine(jsonLine);
        ASSERT_TRUE(fields) << jsonLine;
        lastEvent = fields->at("event");
        ++count;
    }
    // The human trace has one line more than the JSON file, the one that names the pty.
    EXPECT_EQ(count + 1, static_cast<int>(lines.size())) << "one JSON line per trace line";
    EXPECT_EQ(lastEvent, "exit");
    // The closing tag shows that the timeline was written to its end.
    EXPECT_NE(ReadFile(svg).find("</svg>"), std::string::npos);
}

TEST(EmulatorProcess, SlaveIsLeftAtTheKernelsModesAsAFreshSerialPortIs) {
    TempDir dir("emulator");
    EmulatorProcess emulator(dir);
    // kAsFound leaves the terminal modes alone, so tcgetattr below reports what a driver would
    // meet on opening the port.
    DriverLine line(emulator.Link(), DriverLine::Modes::kAsFound);
    ASSERT_TRUE(line.IsOpen());
    termios tio{};
    ASSERT_EQ(::tcgetattr(line.Fd(), &tio), 0);
    // These flags are what a driver has to turn off for raw traffic: flow control, newline
    // translation, output processing, echo and line editing.
    EXPECT_TRUE(tio.c_iflag & IXON);
    EXPECT_TRUE(tio.c_iflag & ICRNL);
    EXPECT_TRUE(tio.c_oflag & OPOST);
    EXPECT_TRUE(tio.c_lflag & ECHO);
    EXPECT_TRUE(tio.c_lflag & ICANON);
}

// The master takes the driver's bytes exactly as the slave's modes leave
// them: every byte as written once the driver has set the line raw.
TEST(EmulatorProcess, DriversBytesArriveAsItsOwnModesLeaveThem) {
    struct Case {
        const char* name;
        DriverLine::Modes modes;
        const char* received;
    };
    // Only the newline differs between the cases: output processing turns 0x0A into 0x0D 0x0A. The
    // flow control bytes 0x11 and 0x13 pass in both, as IXON acts on what the slave reads, not on
    // what it writes.
    for (const Case& c : {
             Case{"raw", DriverLine::Modes::kRaw, "\"a\" <x0a> \"b\" <x11> <x13> <end>"},
             Case{"as found: a newline goes out as CR LF", DriverLine::Modes::kAsFound,
                  "\"a\" <x0d> <x0a> \"b\" <x11> <x13> <end>"},
         }) {
        // A new emulator for each case, so the modes set on one pty cannot carry over to the next.
        TempDir dir("emulator");
        EmulatorProcess emulator(dir);
        DriverLine line(emulator.Link(), c.modes);
        ASSERT_TRUE(line.IsOpen());
        line.Send("a\nb\x11\x13\0"s);
        EXPECT_TRUE(emulator.WaitForLine(std::string("received ") + c.received)) << c.name;
    }
}

TEST(EmulatorProcess, CancelWhileSpeakingDropsTheOldMarksButNotLaterOnes) {
    TempDir dir("emulator");
    EmulatorProcess emulator(dir);
    DriverLine line(emulator.SlavePath());
    ASSERT_TRUE(line.IsOpen());
    // At speed 0 this text takes seconds to speak; its mark must never come back.
    line.Send(
        "\x01"
        "0s\0"s);
    line.Send(std::string(120, 'a') +
              "\x01"
              "17i\0"s);
    // The mark has to be queued before the cancel goes out, or the test would not show that a
    // pending mark is dropped.
    ASSERT_TRUE(emulator.WaitForLine("index 17"));
    line.Send("\x18"s);
    ASSERT_TRUE(emulator.WaitForLine("cancel"));
    // Speed 9 keeps the wait for mark 5 short after the slow text.
    line.Send(
        "\x01"
        "9s\0ok\x01"
        "5i\0"s);
    // Marks go back in order, so mark 17 would have come before mark 5.
    EXPECT_EQ(line.ReadMarks(1), std::vector<int>{5});
    // SIGINT ends the session as cleanly as SIGTERM does, with status 0 and an exit line naming
    // the signal.
    EXPECT_EQ(emulator.Stop(SIGINT), 0);
    EXPECT_NE(emulator.ReadToEnd().back().find("exit SIGINT"), std::string::npos);
}

TEST(EmulatorProcess, TimeOutEndsTheSessionByItselfAndQuietKeepsOnlyThePtyLine) {
    TempDir dir("emulator");
    EmulatorProcess emulator(dir, {"--timeout", "0.2", "--quiet"});
    // No signal is sent: the emulator must exit by itself, and reaching its time-out counts as
    // success.
    EXPECT_EQ(emulator.WaitExit(), 0);
    EXPECT_EQ(emulator.ReadToEnd().size(), 1u) << "only the pty line";
}

TEST(EmulatorProcess, JsonTraceCanTakeThePlaceOfTheHumanOne) {
    TempDir dir("emulator");
    // The dash sends JSON to standard output in place of the human trace. Nothing here calls Stop,
    // so the time-out also limits how long the emulator can run.
    EmulatorProcess emulator(dir, {"--instant", "--trace-json", "-", "--timeout", "30"});
    DriverLine line(emulator.Link());
    ASSERT_TRUE(line.IsOpen());
    line.Send("hi\0"s);
    // The bytes as they came, then what they meant.
    const auto received = emulator.ReadLine();
    ASSERT_TRUE(received);
    const auto receivedFields = ParseJsonLine(*received);
    ASSERT_TRUE(receivedFields) << *received;
    EXPECT_EQ(receivedFields->at("event"), "received");
    EXPECT_EQ(receivedFields->at("notation"), "\"hi\" <end>");
    const auto json = emulator.ReadLine();
    ASSERT_TRUE(json);
    const auto fields = ParseJsonLine(*json);
    ASSERT_TRUE(fields) << *json;
    EXPECT_EQ(fields->at("event"), "packet");
    EXPECT_EQ(fields->at("text"), "hi");
}

TEST(EmulatorProcess, AudioIsWrittenAtExitOrRefusedWhenNotBuilt) {
    TempDir dir("emulator");
    const std::string wav = dir.File("speech.wav");
    if (!AudioAvailable()) {
        // Started bare because a refused option ends the program before it prints a pty line.
        ChildProcess refused = StartBare({"--instant", "--audio", wav});
        EXPECT_EQ(refused.WaitExit(kWait), 2);
        return;
    }
    EmulatorProcess emulator(dir, {"--instant", "--audio", wav});
    DriverLine line(emulator.Link());
    ASSERT_TRUE(line.IsOpen());
    line.Send("hello there\0"s);
    // The text must have arrived before the signal, or there might be no speech to write at exit.
    ASSERT_TRUE(emulator.WaitForLine("packet \"hello there\""));
    EXPECT_EQ(emulator.Stop(SIGTERM), 0);
    const std::string bytes = ReadFile(wav);
    // 44 bytes of header and 1000 of data, which is 500 samples of 16 bits, so a file with only a
    // header fails.
    ASSERT_GT(bytes.size(), 44u + 1000u) << "a second of speech is thousands of samples";
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
}

TEST(EmulatorProcess, RefusesUnknownArgumentsWithStatusTwo) {
    // Covers an unknown option, a missing value, values that are not numbers, a negative seed and
    // --return-after given alone. The first element names its type because the compiler cannot
    // deduce one from nested braces by themselves.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                                 {"--timeout"},
                                                 {"--timeout", "soon"},
                                                 {"--seed", "-1"},
                                                 {"--vanish-after", "soon"},
                                                 {"--return-after", "5"}}) {
        ChildProcess emulator = StartBare(args);
        EXPECT_EQ(emulator.WaitExit(kWait), 2) << args[0];
        // Standard output must end without a line, so a caller waiting for the pty name cannot
        // mistake a failed start for a running emulator.
        EXPECT_FALSE(emulator.ReadLine(kWait)) << "no pty line when the arguments are wrong";
    }
}

}  // namespace
}  // namespace nivora::emulator

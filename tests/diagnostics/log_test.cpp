// The diagnostic log over the fake port: what it keeps while off, what a
// file gets when it is switched on, the wire, a failing and a dead line, the
// cap, paths that cannot be opened or are no file, a lock another process
// holds, and that the driver does and answers the same whatever the log does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/log.h"
#include "driver/serial_synth_driver.h"
#include "link/link.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/fresh_port.h"
#include "tests/support/load_state.h"
#include "tests/support/port_calls.h"
#include "tests/support/temp_dir.h"

namespace nivora {
namespace {

using fake::WriteOutcome;
using test::ReadFile;
using test::TempDir;

constexpr char kHeaderStart[] = "---- nivora diagnostic log, ";

struct LogLine {
    long ms;  // -1 for the header, which has no time of its own
    std::string text;
};

// The file's lines, each split into its time stamp and its text.
std::vector<LogLine> ReadLog(const std::string& path) {
    std::vector<LogLine> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kHeaderStart, 0) == 0) {
            lines.push_back({-1, line});
            continue;
        }
        const std::size_t unit = line.find(" ms  ");
        EXPECT_NE(unit, std::string::npos) << "a line without its time: " << line;
        if (unit == std::string::npos) continue;
        lines.push_back({std::stol(line.substr(0, unit)), line.substr(unit + 5)});
    }
    return lines;
}

std::vector<std::string> Texts(const std::vector<LogLine>& lines) {
    std::vector<std::string> texts;
    for (const LogLine& line : lines) texts.push_back(line.text);
    return texts;
}

// The texts after the log was switched on, the "log on" line left out.
std::vector<std::string> TextsAfterSwitchingOn(const std::string& path) {
    const std::vector<std::string> texts = Texts(ReadLog(path));
    std::size_t on = 0;
    while (on < texts.size() && texts[on].rfind("log on: ", 0) != 0) ++on;
    EXPECT_LT(on, texts.size()) << "the log was never switched on";
    return on < texts.size() ? std::vector<std::string>(texts.begin() + on + 1, texts.end())
                             : std::vector<std::string>{};
}

std::size_t CountStartingWith(const std::vector<std::string>& texts, const std::string& start) {
    std::size_t count = 0;
    for (const std::string& text : texts) count += text.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

bool Exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

void SendText(const std::string& text) {
    for (char c : text) SendByte(c);
}

TEST(DiagnosticLog, SwitchedOnAfterOpenTheFileStartsWithTheEventsKeptInMemory) {
    TempDir dir("log");
    const std::string path = dir.File("nivora.log");
    fake::port.reportedLine = {115200, 7, platform::Parity::kEven, platform::StopBits::kTwo, false};
    fake::port.reportsModemLines = true;
    ASSERT_EQ(activeInterface->Open(0, "COM3:9600,n,8,1", 0, 0), 0);
    ASSERT_EQ(activeInterface->StopSpeech(), 0);
    fake::port.nowMs += 5000;
    ASSERT_FALSE(Exists(path)) << "nothing is written while the log is off";

    diagnostics::ApplySettings(path.c_str(), 0);
    ASSERT_TRUE(diagnostics::IsOn());
    ASSERT_EQ(activeInterface->Speak("not shown: the wire is off"), 0);
    ASSERT_EQ(activeInterface->Close(), 0);

    const std::vector<LogLine> lines = ReadLog(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].ms, -1) << lines[0].text;
    const std::vector<std::string> expected = {
        "Open \"COM3:9600,n,8,1\"",
        "port \"COM3:9600,n,8,1\" opened",
        "line as found: 115200 baud, 7 data bits, even parity, 2 stop bits, CTS flow off, "
        "XON/XOFF off",
        "line set to 9600 baud, 8 data bits, no parity, 1 stop bit, binary, no XON/XOFF, CTS flow "
        "on, DTR off, RTS off; state read ok, time-outs set ok, line set ok, queues sized ok",
        "modem lines: CTS high, DSR high",
        "Open answers 0",
        "StopSpeech",
        "log on: " + path + " (from LogFile in the settings), wire off",
        "Close",
    };
    EXPECT_EQ(Texts(std::vector<LogLine>(lines.begin() + 1, lines.end())), expected);
    // The events kept in memory keep the times they happened at.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(lines[1].ms, 0);
    EXPECT_EQ(lines[6].ms, 100) << "Open ends after the reset's pause";
    EXPECT_EQ(lines[8].ms, 5100);
}

TEST(DiagnosticLog, TheRingKeepsTheLatestEventsOnly) {
    TempDir dir("log");
    const std::string path = dir.File("nivora.log");
    const int stops = static_cast<int>(diagnostics::kRingEvents) + 44;
    for (int i = 0; i < stops; ++i) {
        activeInterface->StopSpeech();
        ++fake::port.nowMs;
    }
    diagnostics::ApplySettings(path.c_str(), 0);

    const std::vector<LogLine> lines = ReadLog(path);
    ASSERT_EQ(lines.size(), 1 + diagnostics::kRingEvents + 1) << "header, ring, log on";
    EXPECT_EQ(lines[1].ms, 44) << "the oldest events made room";
    EXPECT_EQ(lines[diagnostics::kRingEvents].ms, stops - 1);
    EXPECT_EQ(CountStartingWith(Texts(lines), "StopSpeech"), diagnostics::kRingEvents);
}

TEST(DiagnosticLog, WithTheWireOnEveryWriteAndEveryByteReadIsShownInTheWireNotation) {
    TempDir dir("log");
    const std::string path = dir.File("nivora.log");
    test::OpenLinkOnFreshPort();
    diagnostics::ApplySettings(path.c_str(), 1);
    // The second write takes half of its packet and times out.
    fake::port.writePolicy = [](int attempt, const std::vector<std::uint8_t>&) {
        return attempt == 2 ? WriteOutcome::Short(2) : WriteOutcome::Success();
    };
    SendText("Hi");
    SendByte(kPacketEnd);
    SendText(
        "\x01"
        "5s");
    SendByte(kPacketEnd);
    WriteDirect(kCancelByte);
    fake::port.QueueRead({3, 0xC8});
    EXPECT_EQ(ReadByte(), 3);
    EXPECT_EQ(ReadByte(), -1);
    EXPECT_EQ(ReadByte(), -1) << "nothing waiting: nothing to show";

    EXPECT_EQ(TextsAfterSwitchingOn(path),
              (std::vector<std::string>{
                  "wrote \"Hi\" <end>",
                  "wrote <x01> \"5\" (2 of 4 bytes; the line held the rest back)",
                  "packet of 4 bytes: the line held it back until the wait ran out, 2 of its "
                  "bytes out; retrying the rest (at most 199 attempts, 300 ms)",
                  "wrote \"s\" <end>",
                  "packet of 4 bytes written after 2 attempts, 5 ms after the first shortfall",
                  "wrote <cancel>",
                  "read mark 3",
                  "read <xc8>, not a mark: dropped",
              }));
}

// However long the device stays dead and however much is said meanwhile,
// the log hears of it once going in and once coming out.
TEST(DiagnosticLog, AFailingFlushIsLoggedTwiceAndADeadDeviceOnce) {
    TempDir dir("log");
    const std::string path = dir.File("nivora.log");
    test::OpenOnFreshPort();
    fake::port.reportsModemLines = true;
    diagnostics::ApplySettings(path.c_str(), 0);

    fake::port.FailWriteAttempts(1, 2);
    ASSERT_EQ(activeInterface->Speak("glitch"), 0);

    fake::port.writePolicy = [](int, const std::vector<std::uint8_t>&) {
        return WriteOutcome::Failure();
    };
    ASSERT_EQ(activeInterface->Speak("gone"), 0);
    fake::port.ctsLowUntilMs = fake::kNever;  // switched off: CTS falls too
    for (int i = 0; i < 20; ++i) ASSERT_EQ(activeInterface->Speak("unheard"), 0);
    ASSERT_EQ(activeInterface->StopSpeech(), 0);

    fake::port.writePolicy = nullptr;
    fake::port.ctsLowUntilMs = 0;
    fake::port.nowMs += 2000;
    ASSERT_EQ(activeInterface->Speak("back"), 0);

    EXPECT_EQ(
        TextsAfterSwitchingOn(path),
        (std::vector<std::string>{
            "packet of 7 bytes: the write failed (fake system error 5), 0 of its bytes out; "
            "retrying the rest (at most 199 attempts, 300 ms)",
            "packet of 7 bytes written after 3 attempts, 10 ms after the first shortfall",
            // It falls short within the glitch's retry bound, and gets what
            // is left of it.
            "packet of 5 bytes: the write failed (fake system error 5), 0 of its bytes out; "
            "retrying the rest (at most 199 attempts, 290 ms)",
            "packet of 5 bytes given up after 58 attempts, 285 ms after the first shortfall, 0 "
            "of its bytes out; kept, to go out in front of the next packet",
            "modem lines now: CTS high, DSR high",
            "device not answering: from now on each write is tried once, briefly, until the "
            "line is seen taking bytes again",
            "StopSpeech",
            "device answering again after 2000 ms (CTS is high and a write went through); "
            "meanwhile 21 writes failed or were held back, 0 full packets gave way to newer "
            "speech",
        }));
}

// Open and Close end the not-answering state too, and say so once, with what
// the state cost, before the port is let go.
TEST(DiagnosticLog, APortLetGoWhileTheDeviceIsNotAnsweringIsLoggedByOpenAndByClose) {
    struct Case {
        const char* name;
        void (*letGo)();
    };
    const Case cases[] = {
        {"Open again", [] { ASSERT_EQ(activeInterface->Open(0, "COM2", 0, 0), 0); }},
        {"Close", [] { ASSERT_EQ(activeInterface->Close(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ResetToLoadState();
        TempDir dir("log");
        const std::string path = dir.File("nivora.log");
        test::OpenOnFreshPort();
        diagnostics::ApplySettings(path.c_str(), 0);
        fake::port.writePolicy = [](int, const std::vector<std::uint8_t>&) {
            return WriteOutcome::Failure();
        };
        ASSERT_EQ(activeInterface->Speak("gone"), 0);
        ASSERT_FALSE(DeviceIsAnswering());
        fake::port.nowMs += 1000;
        fake::port.writePolicy = nullptr;  // the port opened next answers
        c.letGo();

        const std::vector<std::string> texts = TextsAfterSwitchingOn(path);
        EXPECT_EQ(CountStartingWith(texts, "port released while the device was not answering, "
                                           "for 1000 ms; meanwhile 0 writes failed"),
                  1u);
        EXPECT_TRUE(DeviceIsAnswering());
    }
}

// The file never grows past the cap: a line that would take it there goes
// into a new file, the full one becomes <name>.old, and no line is lost at
// the seam.
TEST(DiagnosticLog, TheFileIsCappedAndRotatedToOld) {
    TempDir dir("log");
    const std::string path = dir.File("nivora.log");
    const std::string old = path + ".old";
    test::OpenLinkOnFreshPort();
    diagnostics::ApplySettings(path.c_str(), 1);
    std::size_t logged = 0;
    int packet = 0;
    // Two rotations: the second .old replaces the first.
    while (logged < 2 * diagnostics::kLogFileCapBytes + 100000) {
        const std::string text = "packet" + std::to_string(packet++) + std::string(200, 'x');
        SendText(text);
        SendByte(kPacketEnd);
        logged += text.size() + 30;
    }
    ASSERT_TRUE(diagnostics::IsOn());

    const std::string oldText = ReadFile(old);
    const std::string newText = ReadFile(path);
    EXPECT_LE(oldText.size(), diagnostics::kLogFileCapBytes);
    EXPECT_GT(oldText.size(), diagnostics::kLogFileCapBytes - 4096) << "full but for a line";
    EXPECT_LT(newText.size(), diagnostics::kLogFileCapBytes);
    const std::vector<std::string> oldLines = Texts(ReadLog(old));
    const std::vector<std::string> newLines = Texts(ReadLog(path));
    ASSERT_GE(newLines.size(), 2u);
    EXPECT_EQ(oldLines.front(), "log continued; the lines before are in " + old);
    EXPECT_EQ(newLines.front(), "log continued; the lines before are in " + old);
    // The first write the new file shows follows the last the old one shows.
    auto packetNumber = [](const std::string& line) {
        return std::stoi(line.substr(std::string("wrote \"packet").size()));
    };
    EXPECT_EQ(packetNumber(newLines[1]), packetNumber(oldLines.back()) + 1);
    EXPECT_EQ(packetNumber(newLines.back()), packet - 1);
}

// Paths the log does not write to, each leaving it off with a line in the
// ring that says why. What is no regular file is refused before anything
// could wait on it: a FIFO that no one reads (opening it for writing would
// wait for a reader), one whose reader never reads (writes would wait once
// its pipe is full), a device, a folder.
TEST(DiagnosticLog, APathThatIsNoFileToWriteLeavesTheLogOffWithTheReason) {
    TempDir dir("log");
    // A path as long as a settings value cut to fit its buffer names
    // another file than the one meant: it is not opened either.
    const std::string cut =
        dir.File(std::string(diagnostics::kLogPathSize - 2 - dir.Path().size(), 'n'));
    ASSERT_EQ(cut.size(), diagnostics::kLogPathSize - 1);
    const std::string unread = dir.File("nobody-reads.fifo"), neverRead = dir.File("held.fifo");
    ASSERT_EQ(::mkfifo(unread.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(neverRead.c_str(), 0600), 0);
    const int reader = ::open(neverRead.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    struct Case {
        std::string path;
        const char* reason;  // null: the line is cut before it (the path is too long)
    };
    const Case cases[] = {
        {dir.File("missing/nivora.log"), "cannot be opened"},
        {cut, nullptr},
        {dir.Path(), "is not a regular file"},
        {unread, "is not a regular file"},
        {neverRead, "is not a regular file"},
        {"/dev/null", "is not a regular file"},
    };
    for (const Case& c : cases) {
        diagnostics::ApplySettings(c.path.c_str(), 1);
        EXPECT_FALSE(diagnostics::IsOn()) << c.path;
        EXPECT_FALSE(diagnostics::WireIsLogged()) << c.path;
    }
    EXPECT_FALSE(Exists(dir.File("missing")));
    EXPECT_FALSE(Exists(cut));
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing went into the FIFO";
    ::close(reader);
    // What happened is kept in memory, for a log that does open later.
    const std::string path = dir.File("nivora.log");
    diagnostics::ApplySettings(path.c_str(), 0);
    const std::vector<std::string> texts = Texts(ReadLog(path));
    for (const Case& c : cases) {
        if (c.reason == nullptr) continue;
        EXPECT_EQ(CountStartingWith(texts, "log file " + c.path + " (LogFile in the settings) " +
                                               c.reason + ": log off"),
                  1u)
            << c.path;
    }
}

// Another process that holds the file's lock (as one does while it writes
// a line) holds no call of ours up for more than a moment: the line it
// would have had is left out, and the next line that goes in says so.
TEST(DiagnosticLog, ALineThatCannotHaveTheLockIsLeftOutInsteadOfWaitedFor) {
    TempDir dir("log");
    const std::string path = dir.File("nivora.log");
    diagnostics::ApplySettings(path.c_str(), 0);
    const int other = ::open(path.c_str(), O_RDONLY);  // a lock of its own, as a process's
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    ASSERT_EQ(activeInterface->StopSpeech(), 0);
    ASSERT_EQ(activeInterface->StopSpeech(), 0);
    ASSERT_EQ(::flock(other, LOCK_UN), 0);
    ::close(other);
    ASSERT_EQ(activeInterface->Close(), 0);

    EXPECT_EQ(TextsAfterSwitchingOn(path),
              (std::vector<std::string>{
                  "lines left out while another program held the file: 2",
                  "Close (no port open)",
              }));
    EXPECT_TRUE(diagnostics::IsOn());
}

TEST(DiagnosticLog, TheSettingsSwitchTheLogOverToAnotherFileAndOff) {
    TempDir dir("log");
    const std::string first = dir.File("first.log"), second = dir.File("second.log");
    diagnostics::ApplySettings(first.c_str(), 0);
    activeInterface->StopSpeech();
    diagnostics::ApplySettings(second.c_str(), 1);
    EXPECT_TRUE(diagnostics::WireIsLogged());
    diagnostics::ApplySettings("", 1);
    EXPECT_FALSE(diagnostics::IsOn());
    activeInterface->StopSpeech();

    const std::vector<std::string> firstTexts = Texts(ReadLog(first));
    ASSERT_FALSE(firstTexts.empty());
    EXPECT_EQ(firstTexts.back(), "log continues in " + second);
    const std::vector<std::string> secondTexts = Texts(ReadLog(second));
    ASSERT_GE(secondTexts.size(), 3u);
    EXPECT_EQ(CountStartingWith(secondTexts, "StopSpeech"), 1u) << "the ring, replayed";
    EXPECT_EQ(secondTexts[secondTexts.size() - 2],
              "log on: " + second + " (from LogFile in the settings), wire on");
    EXPECT_EQ(secondTexts.back(), "log off: the settings name no LogFile");
}

// NIVORA_LOG names the log from load for the library's life (the file is
// opened with the first call after it); the settings may still switch the
// wire on. Unload closes the file.
TEST(DiagnosticLog, NivoraLogSwitchesItOnAtLoadAndHoldsAgainstTheSettings) {
    TempDir dir("log");
    const std::string path = dir.File("from-environment.log");
    const std::string other = dir.File("from-settings.log");
    ASSERT_EQ(::setenv(diagnostics::kLogEnvironmentVariable, path.c_str(), 1), 0);
    diagnostics::StartAtLoad("/opt/screen reader/libnivora.so");
    ASSERT_EQ(::unsetenv(diagnostics::kLogEnvironmentVariable), 0);
    // The loader's lock is held at load: the file waits for the next call.
    EXPECT_FALSE(Exists(path));
    ASSERT_TRUE(diagnostics::IsOn());
    diagnostics::ApplySettings(other.c_str(), 1);
    EXPECT_TRUE(diagnostics::WireIsLogged());
    EXPECT_FALSE(Exists(other));
    test::ResetToLoadState();  // unloads the library, as the host does at exit

    const std::vector<LogLine> lines = ReadLog(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].ms, -1) << "the header first";
    EXPECT_EQ(Texts(std::vector<LogLine>(lines.begin() + 1, lines.end())),
              (std::vector<std::string>{
                  "load /opt/screen reader/libnivora.so, version " NIVORA_VERSION,
                  "log on: " + path + " (from NIVORA_LOG), wire off",
                  "LogFile " + other + " left aside: NIVORA_LOG names the log",
                  "wire on (LogWire in the settings)",
                  "Close (no port open)",
                  "unload",
              }));
}

// The same session, with the log off, on with the wire, and pointed at a
// path that cannot be opened: the same port calls, the same bytes on the
// wire, the same answers.
TEST(DiagnosticLog, NothingTheDriverDoesOrAnswersChangesWithTheLog) {
    struct Run {
        std::vector<std::int32_t> answers;
        std::vector<std::string> calls;
        std::vector<std::uint8_t> wire;
    };
    auto session = [] {
        Run run;
        fake::port.reportsModemLines = true;
        fake::port.QueueRead({1, 2, 0xC8, fake::kFailedRead, 3});
        auto& driver = *activeInterface;
        run.answers.push_back(driver.Open(0, "COM7:9600", 0, 0));
        run.answers.push_back(
            driver.Speak("Hello \x01"
                         "3s there\x01"
                         "1i, friend.\x01"
                         "2i"));
        for (int i = 0; i < 6; ++i) run.answers.push_back(driver.PollIndex());
        fake::port.FailWriteAttempts(5, 70);  // a glitch, then a dead stretch
        run.answers.push_back(driver.Speak("one two three"));
        fake::port.ctsLowUntilMs = fake::port.nowMs + 1000;
        run.answers.push_back(
            driver.Speak("four \x01"
                         "3i"));
        run.answers.push_back(driver.StopSpeech());
        fake::port.nowMs += 2000;
        run.answers.push_back(
            driver.Speak("five\x01"
                         "4i"));
        run.answers.push_back(driver.PollIndex());
        run.answers.push_back(driver.Close());
        run.calls = test::DescribeCalls(fake::port.calls);
        run.wire = fake::port.Wire();
        return run;
    };
    TempDir dir("log");
    const Run off = session();

    test::ResetToLoadState();
    const std::string path = dir.File("nivora.log");
    diagnostics::ApplySettings(path.c_str(), 1);
    const Run on = session();
    EXPECT_EQ(on.answers, off.answers);
    EXPECT_EQ(on.calls, off.calls);
    EXPECT_EQ(on.wire, off.wire);
    const std::vector<std::string> texts = Texts(ReadLog(path));
    EXPECT_EQ(CountStartingWith(texts, "device not answering"), 1u);
    EXPECT_GT(CountStartingWith(texts, "wrote "), 5u);

    test::ResetToLoadState();
    diagnostics::ApplySettings(dir.File("missing/nivora.log").c_str(), 1);
    const Run unopened = session();
    EXPECT_EQ(unopened.answers, off.answers);
    EXPECT_EQ(unopened.calls, off.calls);
    EXPECT_EQ(unopened.wire, off.wire);
}

}  // namespace
}  // namespace nivora

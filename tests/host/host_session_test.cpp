// End to end: nivora-host drives the driver library by slot number, as the
// screen reader does, against the emulated synthesizer on a pseudo-terminal.
// The same cases run over the native library and over the DLL under Wine;
// each backend's program instantiates them (native_sessions.cpp,
// wine_sessions.cpp).
#include "host_session_test.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

namespace nivora::e2e {

namespace {

const std::vector<std::string> kSettingEvents = {"reset",  "command", "speed",    "pitch",
                                                 "volume", "voice",   "malformed"};

std::vector<std::string> Marks(const std::vector<std::string>& trace) {
    return EventsOf(trace, {"mark"});
}

// Waits until the file at `path` holds a line equal to `line`, at most
// `limit`; the host writes its output to a file, line by line, flushed.
bool WaitForOutputLine(const std::string& path, const std::string& line, Milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& seen : SplitLines(ReadFile(path))) {
            if (seen == line) return true;
        }
        std::this_thread::sleep_for(Milliseconds(20));
    }
    return false;
}

}  // namespace

void HostSession::SetUp() { backend_ = GetParam().make(dir_); }

TEST_P(HostSession, OpenSendsTheResetSequenceAndFillsTheVoiceTable) {
    Emulator emulator(dir_, {"--instant"});
    const std::string port = backend_->AttachLine(emulator.Link());
    const std::string noPort = backend_->NoPortNear(port);
    const HostRun run = backend_->RunHost(
        {"voices", "open", noPort, "open", backend_->WithLineOptions(port), "voices", "close"});
    // The host may end before the emulator has read the last command.
    emulator.WaitForLine("command B 6");
    const auto trace = emulator.StopAndReadTrace();

    // The failed open is followed by the driver's reason, then the system's
    // words, which are the platform's.
    std::vector<std::string> lines = run.lines;
    ASSERT_GE(lines.size(), 3u) << run.errors;
    EXPECT_EQ(lines[2].rfind("cannot open " + noPort + ": no such device (", 0), 0u) << lines[2];
    lines.erase(lines.begin() + 2);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "voices 0", "open 122", "open 0",
                         "voices 8 Paul VADER JIMMY MIKE DAVE Kit RANDY ROBERT", "close 0"}))
        << run.errors;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(EventsOf(trace, kSettingEvents), (std::vector<std::string>{"reset", "command B 6"}));
}

TEST_P(HostSession, SpeaksATextWithEveryKindOfCommand) {
    Emulator emulator(dir_, {"--instant"});
    const std::string port = backend_->AttachLine(emulator.Link());
    // The second pitch repeats the value last sent and is dropped; a speed is
    // always sent; a volume past the range is clamped to 9.
    const HostRun run = backend_->RunHost({"open", port, "speak",
                                           "{voice VADER}{speed 3}{pitch 7}{volume 12}Hello {index "
                                           "12}world{pitch 7}{speed 3} again.{flush}",
                                           "poll-until", "12", "10000", "close"});
    const auto trace = emulator.StopAndReadTrace();

    EXPECT_EQ(run.lines, (std::vector<std::string>{"open 0", "speak 0", "mark 12", "close 0"}))
        << run.errors;
    EXPECT_EQ(EventsOf(trace, {"voice", "speed", "pitch", "volume", "index"}),
              (std::vector<std::string>{"voice 1 VADER", "speed 3", "pitch 7", "volume 9",
                                        "index 12", "speed 3"}));
    EXPECT_EQ(Marks(trace), (std::vector<std::string>{"mark 12 sent"}));
    const auto packets = EventsOf(trace, {"packet"});
    for (const char* words : {"Hello", "world", " again."}) {
        EXPECT_TRUE(
            std::any_of(packets.begin(), packets.end(),
                        [&](const std::string& p) { return p.find(words) != std::string::npos; }))
            << "no packet holds \"" << words << "\"";
    }
}

TEST_P(HostSession, ReportsIndexMarksWidenedPastNinetyNine) {
    Emulator emulator(dir_, {"--instant"});
    const std::string port = backend_->AttachLine(emulator.Link());
    const HostRun run =
        backend_->RunHost({"open", port, "speak",
                           "one{index 98} two{index 99} three{index 100} four{index 101} "
                           "five{index 199} six{index 200}"
                           " seven{index 201}{flush}",
                           "poll-until", "201", "10000", "notify", "70000", "close"});
    const auto trace = emulator.StopAndReadTrace();

    // The device echoes two digits; the driver restores the hundreds. A
    // value handed to NotifyHost reaches the callback whole, and NotifyHost
    // answers what the callback answered (the host's callback adds 1000).
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"open 0", "speak 0", "mark 98", "mark 99", "mark 100",
                                        "mark 101", "mark 199", "mark 200", "mark 201",
                                        "mark 70000", "notify 71000", "close 0"}))
        << run.errors;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Marks(trace), (std::vector<std::string>{"mark 98 sent", "mark 99 sent", "mark 0 sent",
                                                      "mark 1 sent", "mark 99 sent", "mark 0 sent",
                                                      "mark 1 sent"}));
}

TEST_P(HostSession, StopSilencesTheRestOfTheOldText) {
    // Spoken in real time at the slowest speed, so that the stop lands while
    // the long sentence is still being spoken. Had the stop not silenced it,
    // its mark 3 would come back before the marks of the text that follows.
    Emulator emulator(dir_, {});
    const std::string port = backend_->AttachLine(emulator.Link());
    const HostRun run = backend_->RunHost(
        {"open", port, "speak",
         "{speed 0}{index 1}This sentence{index 2} goes on for a long while, long enough that it is"
         " still being spoken when the stop arrives{index 3}, and this end is never heard.{flush}",
         "poll-until", "2", "20000", "stop",
         // The first mark after a stop still counts against the old one (7 > 2,
         // so no hundred is added); the marks after it count from zero again,
         // so 4 is not taken for 104.
         "speak", "{index 7}Again{index 4} after the stop.{flush}", "poll-until", "4", "20000",
         "close"});
    const auto trace = emulator.StopAndReadTrace();

    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"open 0", "speak 0", "mark 1", "mark 2", "stop 0",
                                        "speak 0", "mark 7", "mark 4", "close 0"}))
        << run.errors;
    const auto marksAndCancels = EventsOf(trace, {"mark", "cancel"});
    EXPECT_EQ(marksAndCancels, (std::vector<std::string>{"mark 1 sent", "mark 2 sent", "cancel",
                                                         "mark 7 sent", "mark 4 sent"}));
}

TEST_P(HostSession, ReadsSettingsFromAFileOnlyUntilTheNextOpen) {
    const std::map<std::string, std::string> defaults = {{"Volume", "6"},
                                                         {"Speed", "6"},
                                                         {"Pitch", "50"},
                                                         {"Punctuation", "5"},
                                                         {"UpperCasePitchIncrement", "40"},
                                                         {"VoiceName", "Paul"},
                                                         {"Language", "English"},
                                                         {"VolumeIncrease", "1"},
                                                         {"PitchIncrease", "1"},
                                                         {"SpeedIncrease", "1"},
                                                         {"MinWordsInClause", "10"},
                                                         {"MaxWordsInClause", "20"},
                                                         {"MaxIndexDiff", "10"},
                                                         {"WordsCapacity", "100"},
                                                         {"WordsForceSpeak", "50"},
                                                         {"WordsAverageLength", "20"},
                                                         {"SpeedMin", "0"},
                                                         {"SpeedMax", "9"},
                                                         {"PitchMin", "0"},
                                                         {"PitchMax", "99"},
                                                         {"VolumeMin", "0"},
                                                         {"VolumeMax", "9"},
                                                         {"SynthName", "Nivora-Tone"},
                                                         {"InterfaceVersion", "0x03000000"}};
    // What each key reads back through its getter; 16-bit fields keep the
    // low half of a larger number, 32-bit ones all of it.
    std::map<std::string, std::string> expected = defaults;
    const std::vector<std::pair<std::string, std::string>> read = {
        {"Volume", "3"},
        {"Speed", "8"},
        {"Pitch", "77"},
        {"Punctuation", "2"},
        {"UpperCasePitchIncrement", "11"},
        {"VoiceName", "ROBERT"},
        {"Language", "Deutsch"},
        {"VolumeIncrease", "2"},
        {"PitchIncrease", "3"},
        {"SpeedIncrease", "65535"},
        {"MinWordsInClause", "4"},
        {"MaxWordsInClause", "30"},
        {"MaxIndexDiff", "70000"},
        {"WordsCapacity", "200"},
        {"WordsForceSpeak", "60"},
        {"WordsAverageLength", "25"}};
    for (const auto& [key, value] : read) expected[key] = value;
    WriteFile(
        dir_.File("voice settings.ini"),
        "[DefaultValues]\nVolume=3\nSpeed=8\nPitch=65613\nPunctuation=2\nUpperCasePitchIncrement="
        "65547\n"
        "VoiceName=ROBERT\nLanguage=Deutsch\n\n"
        "[General]\nVolumeIncrease=2\nPitchIncrease=3\nSpeedIncrease=65535\nMinWordsInClause=4\n"
        "MaxWordsInClause=30\nMaxIndexDiff=70000\nWordsCapacity=200\nWordsForceSpeak=60\n"
        "WordsAverageLength=25\nUseInternalVoices=1\n");

    Emulator emulator(dir_, {"--instant"});
    const std::string port = backend_->AttachLine(emulator.Link());
    const HostRun run = backend_->RunHost({"open", port, "settings",
                                           backend_->HostPath(dir_.File("voice settings.ini")),
                                           "get", "close", "open", port, "get", "close"});
    emulator.StopAndReadTrace();

    auto readings = [](const std::map<std::string, std::string>& values) {
        std::vector<std::string> lines;
        for (const char* key : kGetOrder) lines.push_back(std::string(key) + "=" + values.at(key));
        return lines;
    };
    std::vector<std::string> want = {"open 0", "settings 0"};
    for (const auto& line : readings(expected)) want.push_back(line);
    want.insert(want.end(), {"close 0", "open 0"});
    for (const auto& line : readings(defaults)) want.push_back(line);
    want.push_back("close 0");
    EXPECT_EQ(run.lines, want) << run.errors;
}

// ReadSettings only sets the driver's fields; the host sends the voice,
// speed, pitch and volume they hold with its next text, as a screen reader
// does, so that a settings file is heard.
TEST_P(HostSession, SettingsReachTheDeviceWithTheNextSpeak) {
    const std::string settings = dir_.File("voice.ini");
    WriteFile(settings, "[DefaultValues]\nVoiceName=rob\nSpeed=8\nPitch=77\nVolume=3\n");
    Emulator emulator(dir_, {"--instant"});
    const std::string port = backend_->AttachLine(emulator.Link());
    const HostRun run =
        backend_->RunHost({"open", port, "settings", backend_->HostPath(settings), "speak",
                           "Hello{flush}", "speak", "again{flush}", "close"});
    // The host may end before the emulator has read the last packet.
    emulator.WaitForLine("packet \"again\"");
    const auto trace = emulator.StopAndReadTrace();

    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"open 0", "settings 0", "speak 0", "speak 0", "close 0"}))
        << run.errors;
    EXPECT_EQ(EventsOf(trace, {"voice", "speed", "pitch", "volume", "packet"}),
              (std::vector<std::string>{"voice 7 ROBERT", "speed 8", "pitch 77", "volume 3",
                                        "packet \"Hello\"", "packet \"again\""}));
}

// The synthesizer's line goes away in the middle of a session (the emulator
// ends, and both sides of its pty with it) and a device answers again on
// the same port name: the host tool shows when the driver took the device
// for not answering, every call returns at once meanwhile, and after the
// host opens the port anew speech goes on.
// An adapter unplugged and plugged back behind the same name: the port is
// lost while the device is gone, opened again by its name within about a
// second of its return, and speech goes on with no new Open, the device's
// settings sent again first.
TEST_P(HostSession, AReplugBehindTheSameNameIsReachedAgainWithoutANewOpen) {
    Emulator first(dir_, {"--instant"});
    Emulator second(dir_, {"--instant"});
    // The port name leads through a link of the test's own, so that it can
    // lead to the second device once the first is gone.
    const std::string link = dir_.File("port");
    std::filesystem::create_symlink(first.SlavePath(), link);
    const std::string port = backend_->AttachLine(link);
    const std::string out = dir_.File("host.out");
    const std::string unplugged = backend_->HostPath(dir_.File("unplugged"));
    const std::string replugged = backend_->HostPath(dir_.File("replugged"));
    const std::string log = dir_.File("replug.log");
    auto host = std::async(std::launch::async, [&] {
        return backend_->RunHost(
            {"open", port, "speak", "{speed 3}hello{flush}", "wait-for", unplugged, "speak",
             "nobody hears this{flush}", "wait-for", replugged, "speak", "{index 7}again{flush}",
             "poll-until", "7", "10000", "close"},
            {}, {{"NIVORA_LOG", backend_->HostPath(log)}});
    });
    const Milliseconds limit(60000);
    ASSERT_TRUE(WaitForOutputLine(out, "speak 0", limit)) << ReadFile(out);
    first.Stop(SIGKILL);
    WriteFile(dir_.File("unplugged"), "");
    ASSERT_TRUE(WaitForOutputLine(out, "line lost", limit)) << ReadFile(out);
    const std::string fresh = link + ".new";
    std::filesystem::create_symlink(second.SlavePath(), fresh);
    std::filesystem::rename(fresh, link);
    WriteFile(dir_.File("replugged"), "");
    ASSERT_EQ(host.wait_for(limit), std::future_status::ready);
    const HostRun run = host.get();
    const auto trace = second.StopAndReadTrace();

    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"open 0", "speak 0", "wait-for " + unplugged, "speak 0",
                                        "line lost", "wait-for " + replugged, "speak 0", "mark 7",
                                        "line answering again", "close 0"}))
        << run.errors;
    EXPECT_EQ(EventsOf(trace, {"speed", "command"}),
              (std::vector<std::string>{"command B 6", "speed 3"}))
        << "the device's settings were not sent again";
    const auto packets = EventsOf(trace, {"packet"});
    EXPECT_NE(std::find(packets.begin(), packets.end(), "packet \"again\""), packets.end())
        << "the packet after the device came back never arrived";
    // The next packet after the loss tried the name while it led nowhere
    // (Windows under Wine hands out a handle with no device behind it then).
    EXPECT_NE(ReadFile(log).find("not back yet: no such device"), std::string::npos)
        << ReadFile(log);
}

// The line as the kernel leaves it has XON/XOFF on, and marks 17 and 19 are
// those bytes: every mark reaches the host, and speech goes on after 19.
TEST_P(HostSession, MarksThatAreXonAndXoffReachTheHostAndSpeechGoesOn) {
    Emulator emulator(dir_, {"--instant"});
    const std::string port = backend_->AttachLine(emulator.Link());
    const HostRun run = backend_->RunHost(
        {"open", port, "speak", "{index 17}a {index 18}b {index 19}c {index 20}d{flush}",
         "poll-until", "20", "10000", "speak", "after the marks{flush}", "close"});
    const auto trace = emulator.StopAndReadTrace();

    EXPECT_EQ(run.lines, (std::vector<std::string>{"open 0", "speak 0", "mark 17", "mark 18",
                                                   "mark 19", "mark 20", "speak 0", "close 0"}))
        << run.errors;
    const auto packets = EventsOf(trace, {"packet"});
    EXPECT_NE(std::find(packets.begin(), packets.end(), "packet \"after the marks\""),
              packets.end())
        << "speech stopped after mark 19";
}

// A far end that stops reading while the port buffers, then a flood of
// sentences: no call is held, the host sees the device stop answering.
TEST_P(HostSession, AFarEndThatStopsReadingHoldsNoCall) {
    Emulator emulator(dir_, {"--instant"});
    const std::string port = backend_->AttachLine(emulator.Link());
    ASSERT_EQ(emulator.Command("stop-reading"), std::string("line stop-reading"));
    std::vector<std::string> commands = {"open", port};
    std::string sentence = "A sentence the reader says";
    while (sentence.size() < 240) sentence += " again and again";
    for (int i = 0; i < 120; ++i) commands.insert(commands.end(), {"speak", sentence + "{flush}"});
    commands.push_back("close");
    const HostRun run = backend_->RunHost(commands, {"--timing"});
    emulator.Stop();

    double longestMs = 0;
    bool notAnswering = false;
    for (const std::string& line : run.lines) {
        if (line == "line not answering") notAnswering = true;
        if (line.rfind("took ", 0) == 0) longestMs = std::max(longestMs, std::stod(line.substr(5)));
    }
    EXPECT_TRUE(notAnswering) << run.errors;
    // A hang guard far above the bound (0.6 s), far below the seconds of old.
    EXPECT_LT(longestMs, 3000.0);
}

}  // namespace nivora::e2e

// sd_nivora in a private speech-dispatcher daemon, speaking to the emulated
// synthesizer: the daemon, spd-say and python3-speechd, none written here,
// check the module end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "tests/speechd/speechd_support.h"

namespace nivora::speechd::testing {
namespace {

using namespace std::chrono_literals;

// Bounds for things that happen within a few seconds when all is well.
constexpr Milliseconds kSpeechTime{30000};
constexpr Milliseconds kClientEnd{60000};

class DaemonTest : public ::testing::Test {
protected:
    // The port the module is configured with; the device is reached through it.
    std::string Port() const { return dir_.File("port"); }

    // The trace events of the given kinds (first words), in order.
    static std::vector<std::string> EventsOf(const std::vector<std::string>& events,
                                             const std::vector<std::string>& kinds) {
        std::vector<std::string> picked;
        for (const std::string& event : events) {
            const std::string kind = event.substr(0, event.find(' '));
            if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) picked.push_back(event);
        }
        return picked;
    }

    TempDir dir_{"speechd"};
};

TEST_F(DaemonTest, SpdSayReachesTheDeviceAndReturnsOnlyOnceItWasSpoken) {
    EmulatedDevice device(dir_, Port());
    PrivateDaemon daemon(dir_, {{"nivora", Port()}});
    auto say = StartSpdSay(
        daemon, {"-w", "-o", "nivora", "Hello there. This sentence takes the device a while."});
    ASSERT_TRUE(device.WaitFor("packet \"This sentence takes the device a while.\"", kSpeechTime));
    // The message's end mark, behind the text: while the device speaks the
    // text, the client is still waiting.
    const auto endMark = device.WaitFor("index ", kSpeechTime);
    ASSERT_TRUE(endMark);
    EXPECT_FALSE(say->WaitExit(0ms)) << "spd-say returned before the device had spoken";
    ASSERT_TRUE(device.WaitFor("mark " + endMark->substr(6) + " sent", kSpeechTime));
    EXPECT_EQ(say->WaitExit(kClientEnd), 0);
    EXPECT_EQ(device.SpokenText(), "Hello there. This sentence takes the device a while.");
}

TEST_F(DaemonTest, SsmlMarksReachTheClientInOrderAndThenTheEnd) {
    EmulatedDevice device(dir_, Port());
    PrivateDaemon daemon(dir_, {{"nivora", Port()}});
    auto client = StartClient(
        daemon,
        {"module=nivora",
         R"(ssml=<speak>One <mark name="m1"/>two &amp; <mark name="m2"/>three.<mark name="m3"/> Four caf&#233;.</speak>)",
         "wait=end:30"});
    EXPECT_EQ(ReadClientLines(*client, kClientEnd),
              (std::vector<std::string>{"begin", "mark m1", "mark m2", "mark m3", "end"}));
    EXPECT_EQ(client->WaitExit(kClientEnd), 0);
    device.Stop();
    EXPECT_EQ(device.SpokenText(), "One two & three. Four cafe.");
}

TEST_F(DaemonTest, RatePitchVolumeAndVoiceReachTheDeviceAsItsCommands) {
    EmulatedDevice device(dir_, Port());
    PrivateDaemon daemon(dir_, {{"nivora", Port()}});
    auto client =
        StartClient(daemon, {"module=nivora", "voice=VADER", "rate=50", "pitch=-30", "volume=20",
                             "text=first", "wait=end:30", "type=female1", "rate=-100", "pitch=100",
                             "volume=-100", "text=second", "wait=end:30"});
    ReadClientLines(*client, kClientEnd);
    ASSERT_EQ(client->WaitExit(kClientEnd), 0);
    device.Stop();
    // VADER speaks at 6, pitch 10, volume 6: +50 is 8, -30 is 7, +20 is 7.
    // Kit is the woman's voice; the ends of the scale are the device's.
    EXPECT_EQ(EventsOf(device.Events(), {"voice", "speed", "pitch", "volume", "packet"}),
              (std::vector<std::string>{"voice 1 VADER", "speed 8", "pitch 7", "volume 7",
                                        "packet \"first\"", "voice 5 Kit", "speed 0", "pitch 99",
                                        "volume 0", "packet \"second\""}));
}

TEST_F(DaemonTest, ASettingsFileGivesTheDefaultVoiceAndItsValues) {
    const std::string settings = dir_.File("nivora.ini");
    test::WriteFile(settings, "[DefaultValues]\nVoiceName=kit\nSpeed=3\n");
    EmulatedDevice device(dir_, Port());
    PrivateDaemon daemon(dir_, {{"nivora", Port(), settings}});
    ASSERT_EQ(SpdSay(daemon, {"-w", "-o", "nivora", "Configured."}).status, 0);
    device.Stop();
    // The daemon's default voice type is the file's voice, at the file's speed.
    EXPECT_EQ(EventsOf(device.Events(), {"voice", "speed", "pitch", "volume"}),
              (std::vector<std::string>{"voice 5 Kit", "speed 3", "pitch 50", "volume 6"}));
}

// The daemon's DefaultVolume reaches the device as its volume: Debian's 100
// is the device's loudest, and the quieter default the conf's comments show
// is heard as such.
TEST_F(DaemonTest, TheDaemonsDefaultVolumeIsTheDevicesVolume) {
    struct Case {
        const char* line;
        const char* volume;
    };
    for (const Case& c :
         {Case{"DefaultVolume 100\n", "volume 9"}, Case{"DefaultVolume -50\n", "volume 3"}}) {
        SCOPED_TRACE(c.line);
        TempDir dir("speechd-volume");
        EmulatedDevice device(dir, dir.File("ttyUSB0"));
        PrivateDaemon daemon(dir, {{"nivora", dir.File("ttyUSB0")}}, c.line);
        ASSERT_EQ(SpdSay(daemon, {"-w", "-o", "nivora", "Loud or not."}).status, 0);
        device.Stop();
        EXPECT_EQ(EventsOf(device.Events(), {"volume"}), std::vector<std::string>{c.volume});
    }
}

TEST_F(DaemonTest, CancelSilencesTheDeviceAndTheNextMessageSpeaks) {
    EmulatedDevice device(dir_, Port());
    PrivateDaemon daemon(dir_, {{"nivora", Port()}});
    auto client = StartClient(
        daemon,
        {"module=nivora",
         R"(ssml=<speak>Here <mark name="early"/>begins a long text. It has a second )"
         R"(sentence. And a third one. Then a fourth. A fifth follows. The sixth )"
         R"(sentence is never handed over.</speak>)",
         "wait=mark:early:30", "cancel", "wait=cancel:10", "text=After the stop.", "wait=end:30"});
    EXPECT_EQ(ReadClientLines(*client, kClientEnd),
              (std::vector<std::string>{"begin", "mark early", "cancel", "begin", "end"}));
    EXPECT_EQ(client->WaitExit(kClientEnd), 0);
    ASSERT_TRUE(device.WaitFor("cancel", kSpeechTime));
    ASSERT_TRUE(device.WaitForSpoken("After the stop.", kSpeechTime)) << device.SpokenText();
    device.Stop();
    // What the device held was dropped by the cancel: none of the old
    // message's marks comes back after it. What it was never handed stays
    // with the module.
    const auto events = EventsOf(device.Events(), {"index", "mark", "cancel"});
    const auto cancel = std::find(events.begin(), events.end(), "cancel");
    for (auto index = events.begin(); index != cancel; ++index) {
        if (index->rfind("index ", 0) != 0) continue;
        const std::string sent = "mark " + index->substr(6) + " sent";
        EXPECT_EQ(std::find(cancel, events.end(), sent), events.end())
            << sent << " after the cancel";
    }
    EXPECT_EQ(device.SpokenText().find("sixth"), std::string::npos) << device.SpokenText();
}

TEST_F(DaemonTest, APortThatCannotBeOpenedIsDroppedAndTheDaemonGoesOn) {
    EmulatedDevice device(dir_, Port());
    PrivateDaemon daemon(dir_, {{"nivora", Port()}, {"broken", dir_.File("no-such-line")}});
    const std::string brokenLog = daemon.ModuleLog("broken");
    EXPECT_NE(brokenLog.find("> 399-cannot open the port"), std::string::npos) << brokenLog;
    EXPECT_NE(brokenLog.find("> 399 ERR CANT INIT MODULE"), std::string::npos) << brokenLog;

    const ClientRun modules = SpdSay(daemon, {"-O"});
    EXPECT_NE(modules.output.find("nivora"), std::string::npos) << modules.output;
    EXPECT_EQ(modules.output.find("broken"), std::string::npos) << modules.output;

    // A message for the dropped module goes to the default one.
    EXPECT_EQ(SpdSay(daemon, {"-w", "-o", "broken", "Still heard."}).status, 0);
    EXPECT_TRUE(device.WaitForSpoken("Still heard.", kSpeechTime)) << device.SpokenText();
}

TEST_F(DaemonTest, AVanishedDeviceEndsTheMessageAndSpeaksAgainOnceItIsBack) {
    auto device = std::make_unique<EmulatedDevice>(dir_, Port());
    PrivateDaemon daemon(dir_, {{"nivora", Port()}});
    auto client = StartClient(
        daemon,
        {"module=nivora",
         R"(ssml=<speak>The first words.<mark name="one"/> And then the device is gone.</speak>)",
         "wait=mark:one:30", "wait=end|cancel:60"});
    std::vector<std::string> lines;
    while (auto line = client->ReadLine(kClientEnd)) {
        lines.push_back(*line);
        if (*line == "mark one") device->Stop();
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "mark one");
    EXPECT_TRUE(lines.back() == "cancel" || lines.back() == "end") << lines.back();
    EXPECT_EQ(client->WaitExit(kClientEnd), 0);

    device = std::make_unique<EmulatedDevice>(dir_, Port());
    EXPECT_EQ(SpdSay(daemon, {"-w", "-o", "nivora", "Back again."}).status, 0);
    EXPECT_TRUE(device->WaitForSpoken("Back again.", kSpeechTime)) << device->SpokenText();
}

// What a screen reader's user sets every day, through python3-speechd: each
// row's client steps, then a last text whose end says that all before it
// was spoken, and what reached the device: its events of the given kinds,
// the texts of packets in a row joined into one.
struct SpeechCase {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> kinds;  // besides the packets
    std::vector<std::string> events;
};

std::vector<std::string> SaidBetween(const std::vector<std::string>& events) {
    const std::string packet = "packet \"";
    std::vector<std::string> said;
    bool inText = false;
    for (const std::string& event : events) {
        if (event.rfind(packet, 0) != 0) {
            said.push_back(event);
            inText = false;
            continue;
        }
        const std::string text = event.substr(packet.size(), event.size() - packet.size() - 1);
        if (inText) {
            said.back() += " " + text;
        } else {
            said.push_back(text);
        }
        inText = true;
    }
    return said;
}

void PrintTo(const SpeechCase& c, std::ostream* out) { *out << c.name; }

class DaemonSpeechTest : public DaemonTest, public ::testing::WithParamInterface<SpeechCase> {};

TEST_P(DaemonSpeechTest, ReachesTheDeviceAsTheUserAsked) {
    EmulatedDevice device(dir_, Port());
    PrivateDaemon daemon(dir_, {{"nivora", Port()}});
    std::vector<std::string> steps = {"module=nivora"};
    steps.insert(steps.end(), GetParam().steps.begin(), GetParam().steps.end());
    steps.insert(steps.end(), {"text=Done.", "wait=end:30"});
    auto client = StartClient(daemon, steps);
    ReadClientLines(*client, kClientEnd);
    ASSERT_EQ(client->WaitExit(kClientEnd), 0);
    ASSERT_TRUE(device.WaitForSpoken("Done.", kSpeechTime)) << device.SpokenText();
    device.Stop();
    std::vector<std::string> kinds = GetParam().kinds;
    kinds.push_back("packet");
    EXPECT_EQ(SaidBetween(EventsOf(device.Events(), kinds)), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DaemonSpeechTest,
    ::testing::Values(
        SpeechCase{"CapitalsSpelledThenAtARaisedPitch",
                   {"capitals=spell", "char=A", "char=a", "capitals=icon", "char=B", "char=b"},
                   {"pitch"},
                   {"pitch 50", "capital A a", "pitch 90", "B", "pitch 50", "b Done."}},
        SpeechCase{"SpellingSaysEachCharacter",
                   {"spelling=on", "text=Ab, c", "wait=end:30", "spelling=off"},
                   {},
                   {"A b comma space c Done."}},
        SpeechCase{"PunctuationAsTheModeAsks",
                   {"punctuation=none", "text=Cost: $5, (net).", "wait=end:30", "punctuation=some",
                    "text=Cost: $5, (net).", "wait=end:30", "punctuation=most",
                    "text=Cost: $5, (net).", "wait=end:30", "punctuation=all",
                    "text=Cost: $5, (net).", "wait=end:30", "punctuation=none"},
                   {},
                   {"Cost: $5, (net). Cost: dollar 5, (net). Cost colon: dollar 5, left paren "
                    "net right paren . Cost colon: dollar 5 comma, left paren net right paren "
                    "dot. Done."}},
        SpeechCase{"KeysByTheirNames",
                   {"key=\xC2\xA3", "key=\xC2\xB0", "key=\xC2\xAD", "key=kp--", "key=kp-*"},
                   {},
                   {"pound degree soft hyphen keypad minus keypad multiply Done."}},
        SpeechCase{"AVoiceResetIsTheDefaultVoiceAgain",
                   {"type=child_male", "text=One.", "wait=end:30", "voice=VADER", "text=Two.",
                    "wait=end:30", "voice=NULL", "text=Three.", "wait=end:30", "voice=VADER",
                    "text=Four.", "wait=end:30", "voice=Nobody"},
                   {"voice"},
                   {"voice 2 JIMMY", "One.", "voice 1 VADER", "Two.", "voice 0 Paul", "Three.",
                    "voice 1 VADER", "Four.", "voice 0 Paul", "Done."}}),
    [](const ::testing::TestParamInfo<SpeechCase>& info) { return info.param.name; });

TEST_F(DaemonTest, TextInAnotherLanguageGoesAsItIsAndTheLogSaysSoOnce) {
    EmulatedDevice device(dir_, Port());
    PrivateDaemon daemon(dir_, {{"nivora", Port()}});
    const ClientRun voices = SpdSay(daemon, {"-o", "nivora", "-L"});
    EXPECT_NE(voices.output.find("Paul"), std::string::npos) << voices.output;
    EXPECT_NE(voices.output.find("en"), std::string::npos) << voices.output;
    auto client = StartClient(daemon, {"module=nivora", "text=Hello.", "wait=end:30", "language=de",
                                       "text=Gr\xC3\xBC\xC3\x9F Gott.", "wait=end:30",
                                       "text=Noch einmal.", "wait=end:30"});
    ReadClientLines(*client, kClientEnd);
    ASSERT_EQ(client->WaitExit(kClientEnd), 0);
    ASSERT_TRUE(device.WaitForSpoken("Noch einmal.", kSpeechTime)) << device.SpokenText();
    EXPECT_EQ(device.SpokenText(), "Hello. Gruss Gott. Noch einmal.");
    const std::string log = daemon.ModuleLog("nivora");
    const std::string said = "! text in de is read as the device reads en";
    const auto first = log.find(said);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
    // The daemon's own English (en-US) is the device's language.
    EXPECT_EQ(log.find("! text in en"), std::string::npos) << log;
}

// With the daemon's own audio open (as on a desktop with a sound server;
// here ALSA's null device), pauses and resumes, many of them: every pause is
// reported, every message ends.
TEST_F(DaemonTest, PausesAndResumesWithTheDaemonsAudioOpenNeverHang) {
    constexpr int kRounds = 25;
    EmulatedDevice device(dir_, Port());
    PrivateDaemon daemon(dir_, {{"nivora", Port()}},
                         "AudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n");
    std::vector<std::string> steps = {"module=nivora"};
    for (int round = 0; round < kRounds; ++round) {
        // Paused once the message is under way: its first mark, not its
        // begin, which may reach the client before its callback is in place.
        steps.insert(steps.end(),
                     {R"(ssml=<speak>One <mark name="on"/>two. Three four. Five six.</speak>)",
                      "wait=mark:on:30", "pause", "wait=pause:30", "resume", "wait=end|cancel:60"});
    }
    auto client = StartClient(daemon, steps);
    const std::vector<std::string> lines = ReadClientLines(*client, 10 * kClientEnd);
    std::string seen;
    for (const std::string& line : lines) seen += line + "; ";
    EXPECT_EQ(client->WaitExit(kClientEnd), 0) << seen << "\n" << daemon.ModuleLog("nivora");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "pause"), kRounds) << seen;
}

}  // namespace
}  // namespace nivora::speechd::testing

// The module's side of the daemon's protocol, line by line: what it answers,
// what it asks the module to do, and that events wait for a reply.
#include "protocol.h"

#include <gtest/gtest.h>

#include <ostream>

namespace nivora::speechd {
namespace {

const char* KindName(MessageKind kind) {
    switch (kind) {
        case MessageKind::kText: return "text";
        case MessageKind::kCharacter: return "char";
        case MessageKind::kKey: return "key";
        case MessageKind::kSoundIcon: return "icon";
    }
    return "?";
}

// Records what the protocol asked for; a message taken sends 701 BEGIN at
// once, as the speaking loop does, while the command is still being answered.
class RecordingActions final : public ModuleActions {
public:
    RecordingActions(Output& output, bool initOk, bool speakOk)
        : output_(output), initOk_(initOk), speakOk_(speakOk) {}

    InitOutcome Init() override {
        calls.push_back("Init");
        return {initOk_, initOk_ ? "ready" : "cannot open the port /dev/none"};
    }
    std::vector<std::string> VoiceNames() override { return {"Paul", "VADER"}; }
    bool Speak(MessageKind kind, const std::string& text, const SpeechSettings& s) override {
        calls.push_back(std::string("Speak ") + KindName(kind) + " [" + text +
                        "] rate=" + std::to_string(s.rate) + " pitch=" + std::to_string(s.pitch) +
                        " volume=" + std::to_string(s.volume) + " voice=" + s.voiceType +
                        " synthesis=" + s.synthesisVoice);
        if (speakOk_) output_.Event({kBeginEvent});
        return speakOk_;
    }
    void Stop() override { calls.push_back("Stop"); }
    void Pause() override { calls.push_back("Pause"); }
    void Quit() override { calls.push_back("Quit"); }

    std::vector<std::string> calls;

private:
    Output& output_;
    bool initOk_;
    bool speakOk_;
};

struct ProtocolCase {
    const char* name;
    std::vector<std::string> lines;  // from the daemon
    std::string replies;             // everything the module writes
    std::vector<std::string> calls;
    bool initOk = true;
    bool speakOk = true;
};

void PrintTo(const ProtocolCase& c, std::ostream* out) { *out << c.name; }

class ProtocolTest : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(ProtocolTest, AnswersAsTheDaemonExpects) {
    const ProtocolCase& c = GetParam();
    std::string written;
    Output output([&](const std::string& text) { written += text; });
    RecordingActions actions(output, c.initOk, c.speakOk);
    ProtocolDispatcher dispatcher(actions, output);
    for (const std::string& line : c.lines) {
        if (!dispatcher.HandleLine(line)) break;
    }
    EXPECT_EQ(written, c.replies);
    EXPECT_EQ(actions.calls, c.calls);
}

const std::string kDefaults = " rate=0 pitch=0 volume=0 voice=male1 synthesis=";

INSTANTIATE_TEST_SUITE_P(
    Lines, ProtocolTest,
    ::testing::Values(
        ProtocolCase{"InitSucceeds", {"INIT"}, "299-ready\n299 OK LOADED SUCCESSFULLY\n", {"Init"}},
        ProtocolCase{"InitFailsWithAReason",
                     {"INIT"},
                     "399-cannot open the port /dev/none\n399 ERR CANT INIT MODULE\n",
                     {"Init"},
                     false},
        ProtocolCase{"AudioAndLogLevelBlocksAreAccepted",
                     {"AUDIO", "audio_output_method=server", ".", "LOGLEVEL", "log_level=5", "."},
                     "207 OK RECEIVING AUDIO SETTINGS\n203 OK AUDIO INITIALIZED\n"
                     "207 OK RECEIVING LOGLEVEL SETTINGS\n203 OK LOGLEVEL SET\n",
                     {}},
        ProtocolCase{"ListVoicesGivesNameLanguageVariant",
                     {"LIST VOICES\r"},
                     "200-Paul\ten\tnone\n200-VADER\ten\tnone\n200 OK VOICE LIST SENT\n",
                     {}},
        ProtocolCase{"SpeakUndoesDoubledDotsAndBeginWaitsForTheReply",
                     {"SPEAK", "..dot first", "second line", "...", "."},
                     "202 OK RECEIVING MESSAGE\n200 OK SPEAKING\n701 BEGIN\n",
                     {"Speak text [.dot first\nsecond line\n..]" + kDefaults}},
        ProtocolCase{"CharKeyAndSoundIconKeepTheirKind",
                     {"CHAR", "..", ".", "KEY", "shift_a", ".", "SOUND_ICON", "message", "."},
                     "202 OK RECEIVING MESSAGE\n200 OK SPEAKING\n701 BEGIN\n"
                     "202 OK RECEIVING MESSAGE\n200 OK SPEAKING\n701 BEGIN\n"
                     "202 OK RECEIVING MESSAGE\n200 OK SPEAKING\n701 BEGIN\n",
                     {"Speak char [.]" + kDefaults, "Speak key [shift_a]" + kDefaults,
                      "Speak icon [message]" + kDefaults}},
        ProtocolCase{
            "SetValuesOutOfRangeAreClampedAndBadOnesIgnored",
            {"SET", "rate=150", "pitch=-250", "volume=loud", "voice=female2",
             "synthesis_voice=NULL", "no equals sign", "colour=blue", ".", "SPEAK", "x", "."},
            "203 OK RECEIVING SETTINGS\n203 OK SETTINGS RECEIVED\n"
            "202 OK RECEIVING MESSAGE\n200 OK SPEAKING\n701 BEGIN\n",
            {"Speak text [x] rate=100 pitch=-100 volume=0 voice=female2 synthesis="}},
        ProtocolCase{"SettingsPersistAcrossBlocksUntilChanged",
                     {"SET", "rate=-40", "synthesis_voice=VADER", ".", "SET", "pitch=20", ".",
                      "SPEAK", "x", "."},
                     "203 OK RECEIVING SETTINGS\n203 OK SETTINGS RECEIVED\n"
                     "203 OK RECEIVING SETTINGS\n203 OK SETTINGS RECEIVED\n"
                     "202 OK RECEIVING MESSAGE\n200 OK SPEAKING\n701 BEGIN\n",
                     {"Speak text [x] rate=-40 pitch=20 volume=0 voice=male1 synthesis=VADER"}},
        ProtocolCase{"AMessageThatCannotBeTakenGetsA3xx",
                     {"SPEAK", "x", "."},
                     "202 OK RECEIVING MESSAGE\n301 ERR CANT SPEAK\n",
                     {"Speak text [x]" + kDefaults},
                     true,
                     false},
        ProtocolCase{
            "StopAndPauseAreAnsweredByEventsOnly", {"STOP", "PAUSE"}, "", {"Stop", "Pause"}},
        ProtocolCase{"UnknownCommandsGetA3xx",
                     {"RESUME", "SPEAK NOW", ""},
                     "300 ERR UNKNOWN COMMAND\n300 ERR UNKNOWN COMMAND\n300 ERR UNKNOWN COMMAND\n",
                     {}},
        ProtocolCase{"DebugIsAcknowledged",
                     {"DEBUG ON /tmp/x", "DEBUG OFF"},
                     "200 OK DEBUGGING ON\n200 OK DEBUGGING OFF\n",
                     {}},
        ProtocolCase{"QuitAnswersAndNothingAfterItIsRead",
                     {"QUIT", "STOP", "LIST VOICES"},
                     "210 OK QUIT\n",
                     {"Quit"}}),
    [](const ::testing::TestParamInfo<ProtocolCase>& info) { return info.param.name; });

TEST(OutputTest, EventsOutsideACommandGoOutAtOnceAndInsideOneAfterTheReply) {
    std::vector<std::string> writes;
    Output output([&](const std::string& text) { writes.push_back(text); });
    output.Event({"700-m1", "700 INDEX MARK"});
    output.BeginCommand();
    output.Event({"702 END"});
    output.Reply("203 OK RECEIVING SETTINGS");
    output.EndCommand();
    EXPECT_EQ(writes, (std::vector<std::string>{"700-m1\n700 INDEX MARK\n",
                                                "203 OK RECEIVING SETTINGS\n", "702 END\n"}));
}

TEST(ProtocolEndOfInputTest, TheDaemonGoingAwayQuitsTheModuleOnce) {
    Output output([](const std::string&) {});
    RecordingActions actions(output, true, true);
    ProtocolDispatcher dispatcher(actions, output);
    dispatcher.HandleEndOfInput();
    dispatcher.HandleEndOfInput();
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"Quit"}));
}

}  // namespace
}  // namespace nivora::speechd

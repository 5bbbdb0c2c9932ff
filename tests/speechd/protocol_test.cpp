// The module's side of the daemon's protocol, line by line: what it answers
// (the codes of the daemon's own module framework), what it asks the module
// to do, that events wait for a reply and that nothing follows QUIT's; and
// the cutting of the bytes into lines, within their bound.
#include "protocol.h"

#include <gtest/gtest.h>

#include <ostream>

namespace nivora::speechd {
namespace {

// Puts the kind into the recorded calls, so a CHAR taken for a KEY fails the comparison. A value
// outside the four cases falls through to "?".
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
        // Each string of the outcome becomes a continuation line ahead of the closing one: "ready"
        // is written as "299-ready", the two reasons of a failure as two "399-" lines.
        if (initOk_) return {true, {"ready"}};
        return {false, {"cannot open the port /dev/none", "another speaks"}};
    }
    std::vector<VoiceListing> Voices() override {
        // Not recorded in calls, so the LIST VOICES cases expect an empty list there. One tag is
        // bare and one has a region: the filter "EN" finds both voices, "en-us" just VADER, and
        // letter case does not matter.
        return {{"Paul", "en", "none"}, {"VADER", "en-US", "none"}};
    }
    bool Speak(MessageKind kind, std::string text, const SpeechSettings& s) override {
        // Brackets around the text make line breaks and stray blanks visible. The numbers are
        // those left after the protocol's clamping: rate=150 in a SET arrives here as 100,
        // pitch=-250 as -100.
        calls.push_back(std::string("Speak ") + KindName(kind) + " [" + text +
                        "] rate=" + std::to_string(s.rate) + " pitch=" + std::to_string(s.pitch) +
                        " volume=" + std::to_string(s.volume) + " voice=" + s.voiceType +
                        " synthesis=" + s.synthesisVoice);
        // Raised before the return value reaches the dispatcher, so "200 OK SPEAKING" cannot be
        // out yet and the event has to wait for it. A refused message raises no event and is
        // answered with a 301.
        if (speakOk_) output_.Event({kBeginEvent});
        return speakOk_;
    }
    void Stop() override { calls.push_back("Stop"); }
    void Pause() override { calls.push_back("Pause"); }
    // The speaking loop may still report the end of a message while it stops.
    void Quit() override {
        calls.push_back("Quit");
        // Here the event does not wait for the reply: the QUIT case expects "702 END" ahead of
        // "210 OK QUIT", because nothing may follow that last line.
        output_.Event({kEndEvent});
    }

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
    // The flags are filled by position, so a case in which just speaking fails must write true for
    // initOk first.
    bool initOk = true;
    bool speakOk = true;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ProtocolCase; a failure then shows the name, not the struct's bytes.
void PrintTo(const ProtocolCase& c, std::ostream* out) { *out << c.name; }

class ProtocolTest : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(ProtocolTest, AnswersAsTheDaemonExpects) {
    const ProtocolCase& c = GetParam();
    std::string written;
    Output output([&](const std::string& text) { written += text; });
    RecordingActions actions(output, c.initOk, c.speakOk);
    ProtocolDispatcher dispatcher(actions, output);
    for (const std::string& line : c.lines) {
        // False means that no more input is wanted. In the QUIT case STOP is thus not handed over;
        // a dispatcher that went on and obeyed it would add "Stop" to the calls and fail the
        // comparison.
        if (!dispatcher.HandleLine(line)) break;
    }
    EXPECT_EQ(written, c.replies);
    EXPECT_EQ(actions.calls, c.calls);
}

// Tail of a recorded Speak when no SET came before it; cases that send settings spell theirs out.
const std::string kDefaults = " rate=0 pitch=0 volume=0 voice=male1 synthesis=";

// What one accepted message brings: 202 answers the command, 200 the lone dot that ends the text,
// and 701 is the event held back behind that reply.
const std::string kSpeakX = "202 OK RECEIVING MESSAGE\n200 OK SPEAKING\n701 BEGIN\n";

// Settings and a spent INIT carry over between the lines of one case but not between cases, as
// each gets a new dispatcher. In the doubled-dots case "..dot first" becomes ".dot first", "..."
// becomes "..", and the lone "." ends the message. The lambda at the end makes the case name part
// of the test's name, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProtocolTest,
    ::testing::Values(
        ProtocolCase{"InitSucceeds", {"INIT"}, "299-ready\n299 OK LOADED SUCCESSFULLY\n", {"Init"}},
        ProtocolCase{
            "InitFailsWithAReason",
            {"INIT"},
            "399-cannot open the port /dev/none\n399-another speaks\n399 ERR CANT INIT MODULE\n",
            {"Init"},
            false},
        ProtocolCase{
            "ASecondInitIsNoCommand",
            {"INIT", "INIT"},
            "399-cannot open the port /dev/none\n399-another speaks\n399 ERR CANT INIT MODULE\n"
            "300 ERR UNKNOWN COMMAND\n",
            {"Init"},
            false},
        ProtocolCase{
            "ServerAudioIsDeclinedAndTheModulesOwnTaken",
            {"AUDIO", "audio_output_method=server", ".", "AUDIO", "audio_output_method=alsa",
             "audio_alsa_device=null", ".", "LOGLEVEL", "log_level=5", "."},
            "207 OK RECEIVING AUDIO SETTINGS\n"
            "300-the synthesizer speaks for itself; it sends no audio\n"
            "300 MODULE ERROR\n"
            "207 OK RECEIVING AUDIO SETTINGS\n203 OK AUDIO INITIALIZED\n"
            "207 OK RECEIVING LOGLEVEL SETTINGS\n203 OK LOGLEVEL SET\n",
            {}},
        ProtocolCase{"ListVoicesGivesNameLanguageVariant",
                     {"LIST VOICES\r"},
                     "200-Paul\ten\tnone\n200-VADER\ten-US\tnone\n200 OK VOICE LIST SENT\n",
                     {}},
        ProtocolCase{"ListVoicesOfALanguageMatchesItsTagOrItsStem",
                     {"LIST VOICES en-us", "LIST VOICES EN none"},
                     "200-VADER\ten-US\tnone\n200 OK VOICE LIST SENT\n"
                     "200-Paul\ten\tnone\n200-VADER\ten-US\tnone\n200 OK VOICE LIST SENT\n",
                     {}},
        ProtocolCase{"ListVoicesOfAnotherLanguageOrVariantFindsNone",
                     {"LIST VOICES de", "LIST VOICES en f1"},
                     "304 CANT LIST VOICES\n304 CANT LIST VOICES\n",
                     {}},
        ProtocolCase{"SpeakUndoesDoubledDotsAndBeginWaitsForTheReply",
                     {"SPEAK", "..dot first", "second line", "...", "."},
                     kSpeakX,
                     {"Speak text [.dot first\nsecond line\n..]" + kDefaults}},
        ProtocolCase{"CharKeyAndSoundIconKeepTheirKind",
                     {"CHAR", "..", ".", "KEY", "shift_a", ".", "SOUND_ICON", "message", "."},
                     kSpeakX + kSpeakX + kSpeakX,
                     {"Speak char [.]" + kDefaults, "Speak key [shift_a]" + kDefaults,
                      "Speak icon [message]" + kDefaults}},
        ProtocolCase{"AnEmptyMessageCannotBeSpoken",
                     {"SPEAK", "."},
                     "202 OK RECEIVING MESSAGE\n301 ERROR CANT SPEAK\n",
                     {}},
        ProtocolCase{"ACharacterOfTwoLinesIsRefused",
                     {"CHAR", "a", "b", "."},
                     "202 OK RECEIVING MESSAGE\n305 DATA MORE THAN ONE LINE\n",
                     {}},
        ProtocolCase{"ValuesOutOfRangeAreTakenAsTheirBounds",
                     {"SET", "rate=150", "pitch=-250", "voice=female2", "synthesis_voice=NULL", ".",
                      "SPEAK", "x", "."},
                     "203 OK RECEIVING SETTINGS\n203 OK SETTINGS RECEIVED\n" + kSpeakX,
                     {"Speak text [x] rate=100 pitch=-100 volume=0 voice=female2 synthesis="}},
        ProtocolCase{"ALineThatIsNoSettingIsBadSyntax",
                     {"SET", "rate=10", "no equals sign", "pitch=", "."},
                     "203 OK RECEIVING SETTINGS\n302 ERROR BAD SYNTAX\n",
                     {}},
        ProtocolCase{"AnUnknownKeyOrValueIsAnInvalidParameter",
                     {"SET", "colour=blue", ".", "SET", "volume=loud", ".", "SET",
                      "punctuation_mode=loud", "."},
                     "203 OK RECEIVING SETTINGS\n303 ERROR INVALID PARAMETER OR VALUE\n"
                     "203 OK RECEIVING SETTINGS\n303 ERROR INVALID PARAMETER OR VALUE\n"
                     "203 OK RECEIVING SETTINGS\n303 ERROR INVALID PARAMETER OR VALUE\n",
                     {}},
        // The daemon leaves the voice type out once a synthesis voice has
        // replaced it, and sends synthesis_voice=NULL for none.
        ProtocolCase{"SettingsPersistButAVoiceTypeOnlyWhileTheDaemonSendsIt",
                     {"SET", "rate=-40", "voice=child_male", ".", "SPEAK", "a", ".", "SET",
                      "synthesis_voice=VADER", ".", "SPEAK", "b", ".", "SET",
                      "synthesis_voice=NULL", ".", "SPEAK", "c", "."},
                     "203 OK RECEIVING SETTINGS\n203 OK SETTINGS RECEIVED\n" + kSpeakX +
                         "203 OK RECEIVING SETTINGS\n203 OK SETTINGS RECEIVED\n" + kSpeakX +
                         "203 OK RECEIVING SETTINGS\n203 OK SETTINGS RECEIVED\n" + kSpeakX,
                     {"Speak text [a] rate=-40 pitch=0 volume=0 voice=child_male synthesis=",
                      "Speak text [b] rate=-40 pitch=0 volume=0 voice= synthesis=VADER",
                      "Speak text [c] rate=-40 pitch=0 volume=0 voice= synthesis="}},
        ProtocolCase{"AMessageThatCannotBeTakenGetsA3xx",
                     {"SPEAK", "x", "."},
                     "202 OK RECEIVING MESSAGE\n301 ERROR CANT SPEAK\n",
                     {"Speak text [x]" + kDefaults},
                     true,
                     false},
        ProtocolCase{
            "StopAndPauseAreAnsweredByEventsOnly", {"STOP", "PAUSE"}, "", {"Stop", "Pause"}},
        ProtocolCase{"UnknownCommandsGetA300",
                     {"RESUME", "SPEAK NOW", "", "LIST VOICESX", "LIST VOICES a b c"},
                     "300 ERR UNKNOWN COMMAND\n300 ERR UNKNOWN COMMAND\n300 ERR UNKNOWN COMMAND\n"
                     "300 ERR UNKNOWN COMMAND\n300 ERR UNKNOWN COMMAND\n",
                     {}},
        ProtocolCase{"DebugIsAcknowledgedWhenWellFormed",
                     {"DEBUG ON /tmp/x", "DEBUG OFF", "DEBUG", "DEBUG ON", "DEBUGGING"},
                     "200 OK DEBUGGING ON\n200 OK DEBUGGING OFF\n302 ERROR BAD SYNTAX\n"
                     "302 ERROR BAD SYNTAX\n300 ERR UNKNOWN COMMAND\n",
                     {}},
        ProtocolCase{"QuitAnswersLastAndNothingAfterItIsRead",
                     {"QUIT", "STOP", "LIST VOICES"},
                     "702 END\n210 OK QUIT\n",
                     {"Quit"}}),
    [](const ::testing::TestParamInfo<ProtocolCase>& info) { return info.param.name; });

TEST(OutputTest, EventsOutsideACommandGoOutAtOnceAndInsideOneAfterTheReply) {
    // One element per write: this shows that both lines of an event go out together, and that the
    // held event gets a write of its own after the reply.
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

TEST(OutputTest, NothingGoesOutOnceClosed) {
    std::string written;
    Output output([&](const std::string& text) { written += text; });
    output.BeginCommand();
    output.Event({"702 END"});
    // Closed while "702 END" is still held, so EndCommand must drop it instead of writing it. The
    // event and the reply that follow try both ways of writing after the close.
    output.Close();
    output.EndCommand();
    output.Event({"703 STOP"});
    output.Reply("200 OK");
    EXPECT_EQ(written, "");
}

TEST(ProtocolLimitsTest, AMessageBeyondTheBoundIsRefusedAndNotKept) {
    std::string written;
    Output output([&](const std::string& text) { written += text; });
    RecordingActions actions(output, true, true);
    ProtocolDispatcher dispatcher(actions, output);
    const std::string megabyte(std::size_t{1} << 20, 'w');
    dispatcher.HandleLine("SPEAK");
    // The count includes the bound itself, so one megabyte more is sent than the bound has whole
    // megabytes. As the shift rounds down, the text is too long for any value of the bound.
    for (std::size_t i = 0; i <= kMaxMessageBytes >> 20; ++i) dispatcher.HandleLine(megabyte);
    dispatcher.HandleLine(".");
    // The refusal came with the closing dot, and this SPEAK must get its 202 again: an overflow
    // ends with its own message.
    dispatcher.HandleLine("SPEAK");
    // No text comes with this call, yet the message must be refused in the same words as one that
    // grew too long line by line.
    dispatcher.HandleOverlongLine();
    dispatcher.HandleLine(".");
    const std::string refused = "202 OK RECEIVING MESSAGE\n301-message longer than " +
                                std::to_string(kMaxMessageBytes >> 20) +
                                " MB\n301 ERROR CANT SPEAK\n";
    EXPECT_EQ(written, refused + refused);
    EXPECT_TRUE(actions.calls.empty());
}

// Lines as the reader hands them on: text, or "<overlong>".
std::vector<std::string> LinesOf(const std::vector<std::string>& chunks) {
    std::vector<std::string> lines;
    LineReader reader([&](const std::string& line, bool overlong) {
        lines.push_back(overlong ? "<overlong>" : line);
        // False after QUIT tells the reader to stop; Feed passes that on as its own result, which
        // ends the loop over the chunks.
        return line != "QUIT";
    });
    for (const std::string& chunk : chunks) {
        if (!reader.Feed(chunk.data(), chunk.size())) break;
    }
    return lines;
}

TEST(LineReaderTest, CutsLinesAcrossChunksAndStopsAfterTheLastOne) {
    // "SP" and "EAK" join into one line, the second break after "hello" gives an empty one, and
    // the dot waits for the break in the next chunk. STOP shares a chunk with QUIT and still must
    // not be handed on.
    EXPECT_EQ(LinesOf({"SP", "EAK\nhello\n\n.", "\nQUIT\nSTOP\n"}),
              (std::vector<std::string>{"SPEAK", "hello", "", ".", "QUIT"}));
}

TEST(LineReaderTest, ALineBeyondTheBoundIsDroppedAndTheNextReadWhole) {
    const std::string chunk(std::size_t{1} << 20, 'x');
    // More than the bound, with no line break in it. The line stays too long over several Feed
    // calls but must be reported once.
    std::vector<std::string> chunks((kMaxMessageBytes >> 20) + 2, chunk);
    chunks.push_back("\nINIT\n");
    // Leftovers of the dropped line are the same letter and would make this line longer than the
    // ten expected.
    chunks.push_back(chunk.substr(0, 10) + "\n");
    EXPECT_EQ(LinesOf(chunks),
              (std::vector<std::string>{"<overlong>", "INIT", chunk.substr(0, 10)}));
}

TEST(ProtocolEndOfInputTest, TheDaemonGoingAwayQuitsTheModuleOnce) {
    Output output([](const std::string&) {});
    RecordingActions actions(output, true, true);
    ProtocolDispatcher dispatcher(actions, output);
    dispatcher.HandleEndOfInput();
    // Must change nothing: a second "Quit" in the calls would fail the test.
    dispatcher.HandleEndOfInput();
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"Quit"}));
}

}  // namespace
}  // namespace nivora::speechd

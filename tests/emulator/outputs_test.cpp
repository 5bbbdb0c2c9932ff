// What the emulator writes for people and programs: trace lines, JSON lines,
// the SVG timeline, the WAV file and the espeak-ng rendering behind it.
#include <expat.h>
#include <gtest/gtest.h>

#include <cstring>

#include "audio.h"
#include "json_line.h"
#include "synthesizer.h"
#include "timeline_svg.h"
#include "wav_file.h"

namespace nivora::emulator {
namespace {

using namespace std::string_literals;

// A short session through the device, with every kind of event in it.
struct Session {
    // In the order the synthesizer reported them, with the exit event appended last.
    std::vector<Event> events;
    std::vector<Utterance> utterances;
    double endMs = 0;
};

// Plays a fixed script of bytes at made-up times. The tests below depend on its details: 17 is the
// one mark that is sent, 18 the one that is dropped, and 6B the one plain command.
Session RecordSession() {
    Session s;
    // Not instant, so text takes speaking time and a cancel can catch it halfway. The second
    // callback accepts each mark byte, which makes mark 17 count as delivered.
    Synthesizer synth(
        false, [&](const Event& e) { s.events.push_back(e); }, [](std::uint8_t) { return true; });
    // The literals are split because a hex escape takes in all hex digits that follow: \x016B in
    // one piece would not be byte 1 followed by 6B. The s suffix keeps the zero bytes that end
    // packets; a plain C string would stop at the first one.
    synth.Receive(
        "\x01@\0\x01"
        "6B\0"s,
        0);
    synth.Receive(
        "<b> & \"q\"\x01"
        "17i\0\x01"
        "1O\0\x01"
        "8s\0\x01"
        "30p\0\x01"
        "4v\0"s,
        100);
    // 0x7F and 0xE9 test how bytes outside printable ASCII are shown, and the x without a number
    // after byte 1 gives a malformed command.
    synth.Receive("bytes \x7f\xe9\x01x\0"s, 150);
    // Lets all earlier speech finish, so that the cancel below finds just the last text and its
    // mark.
    synth.Advance(2000);
    synth.Receive(
        "cut short by a cancel\x01"
        "18i\0"s,
        2000);
    // Only 100 ms after the text arrived, while it is still being spoken: one piece and mark 18
    // are dropped.
    synth.Receive("\x18"s, 2100);
    s.endMs = 2500;
    // The exit event is added by hand, since no process ends here.
    s.events.push_back(MakeEvent(EventKind::kExit, s.endMs, "SIGTERM"));
    s.utterances = synth.Speech().Utterances();
    return s;
}

TEST(EmulatorTrace, LineHasAFixedWidthTimeStampInMilliseconds) {
    // The stamp is padded to nine characters with three decimals, so 0.5123 becomes 0.512 behind
    // four spaces and 12345.6 fills the width exactly.
    EXPECT_EQ(FormatTraceLine(MakeEvent(EventKind::kPacket, 0.5123, "Hello world")),
              "    0.512 packet \"Hello world\"");
    EXPECT_EQ(FormatTraceLine(MakeEvent(EventKind::kExit, 12345.6, "SIGTERM")),
              "12345.600 exit SIGTERM");
}

TEST(EmulatorJson, EveryEventOfASessionIsOneValidObjectWithItsFields) {
    const Session s = RecordSession();
    // The checks in the switch run only for events that occur. These flags make the test fail if a
    // kind never turns up.
    bool sawPacket = false, sawMark = false, sawCommand = false, sawCancel = false;
    for (const Event& e : s.events) {
        const std::string line = FormatJsonLine(e);
        const auto fields = ParseJsonLine(line);
        ASSERT_TRUE(fields) << line;
        EXPECT_EQ(fields->at("event"), EventName(e.kind)) << line;
        EXPECT_NEAR(std::stod(fields->at("t_ms")), e.tMs, 0.001) << line;
        switch (e.kind) {
            case EventKind::kPacket:
                // Only the first packet has this text; later ones carry other strings.
                if (!sawPacket) EXPECT_EQ(fields->at("text"), "<b> & \"q\"");
                sawPacket = true;
                break;
            case EventKind::kMark:
                // Holds for each mark event, because mark 18 is cancelled before it can be sent.
                EXPECT_EQ(fields->at("value"), "17");
                EXPECT_EQ(fields->at("delivered"), "true");
                sawMark = true;
                break;
            case EventKind::kCommand:
                EXPECT_EQ(fields->at("letter"), "B");
                EXPECT_EQ(fields->at("value"), "6");
                sawCommand = true;
                break;
            case EventKind::kCancel:
                EXPECT_EQ(fields->at("dropped_pieces"), "1");
                EXPECT_EQ(fields->at("dropped_marks"), "1");
                sawCancel = true;
                break;
            case EventKind::kVoice: EXPECT_EQ(fields->at("name"), "VADER"); break;
            default: break;
        }
    }
    EXPECT_TRUE(sawPacket && sawMark && sawCommand && sawCancel);
}

TEST(EmulatorJson, BytesThatAreNotTextStayValidJson) {
    // The parser refuses raw bytes below 0x20, so getting fields back proves that 0x01 and 0x1F
    // were written as escapes.
    const std::string raw = "\x01\x7f\xe9\"\\\x1f"s;
    const auto fields = ParseJsonLine(FormatJsonLine(MakeEvent(EventKind::kMalformed, 1, raw)));
    ASSERT_TRUE(fields);
    // Bytes past 0x7E come back as their Latin-1 code points.
    EXPECT_EQ(fields->at("text"), "\x01\x7f\xc3\xa9\"\\\x1f"s);
}

// Character data of an XML document, or the parser's complaint when it is not well formed.
struct XmlResult {
    bool wellFormed = false;
    std::string error;
    std::string text;
};

// Runs the whole document through expat in one call, gathering text in the result that is passed
// as user data.
XmlResult ParseXml(const std::string& document) {
    XmlResult result;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &result);
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
        // Expat may deliver one run of text in several calls, so the pieces are appended.
        static_cast<XmlResult*>(data)->text.append(s, static_cast<std::size_t>(len));
    });
    result.wellFormed =
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    // The error must be read before the parser is freed.
    if (!result.wellFormed)
        result.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                       std::to_string(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    return result;
}

TEST(EmulatorTimeline, IsWellFormedSvgShowingTheTextCommandsMarksAndCancels) {
    const Session s = RecordSession();
    const std::string svg = RenderTimeline(s.events, s.utterances, s.endMs);
    const XmlResult xml = ParseXml(svg);
    ASSERT_TRUE(xml.wellFormed) << xml.error;
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    // The labels are looked up in the decoded text, not in the raw SVG, so <b> and & match only if
    // the renderer escaped them properly.
    for (const char* shown :
         {"\"<b> & \\\"q\\\"\"", "cut short by a cancel", "bytes \\x7f\\xe9", "command B 6",
          "voice 1 VADER", "index 17", "mark 17 sent", "index 18 dropped", "cancel", "reset"})
        EXPECT_NE(xml.text.find(shown), std::string::npos) << "missing: " << shown;
    EXPECT_EQ(xml.text.find("mark 18"), std::string::npos) << "mark 18 was never sent";
}

TEST(EmulatorTimeline, AnEmptySessionIsStillAPicture) {
    // No events, no utterances and a length of zero: the drawing must still be well formed.
    const XmlResult xml = ParseXml(RenderTimeline({}, {}, 0));
    EXPECT_TRUE(xml.wellFormed) << xml.error;
}

// Reads an unsigned little-endian number of up to four bytes, starting from the highest: 34 12
// gives 0x12, then 0x1234. The caller must make sure the bytes exist.
std::uint32_t Le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Checks the 44-byte header of a mono 16-bit PCM file and returns its sample count.
std::size_t CheckWavHeader(const std::string& wav, int rate) {
    EXPECT_GE(wav.size(), 44u);
    // EXPECT_GE does not stop the function, and an ASSERT cannot be used where a value is
    // returned, so this return keeps the reads below within the string.
    if (wav.size() < 44) return 0;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own eight leading bytes. With three samples the file has 50
    // bytes, this field holds 42 and the data size is 6.
    EXPECT_EQ(Le(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le(wav, 16, 4), 16u);                                   // fmt chunk size
    EXPECT_EQ(Le(wav, 20, 2), 1u);                                    // PCM
    EXPECT_EQ(Le(wav, 22, 2), 1u);                                    // mono
    EXPECT_EQ(Le(wav, 24, 4), static_cast<std::uint32_t>(rate));      // sample rate
    EXPECT_EQ(Le(wav, 28, 4), static_cast<std::uint32_t>(rate * 2));  // byte rate
    EXPECT_EQ(Le(wav, 32, 2), 2u);                                    // block align
    EXPECT_EQ(Le(wav, 34, 2), 16u);                                   // bits per sample
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(Le(wav, 40, 4), wav.size() - 44);
    return (wav.size() - 44) / 2;
}

TEST(EmulatorWav, HeaderAndSamplesAreLittleEndianPcm) {
    // In two's complement -2 is 0xFFFE, so its low byte FE comes first; 0x1234 shows the byte
    // order for a positive value.
    const std::string wav = WavBytes(Audio{16000, {1, -2, 0x1234}});
    EXPECT_EQ(CheckWavHeader(wav, 16000), 3u);
    EXPECT_EQ(wav.substr(44), "\x01\x00\xfe\xff\x34\x12"s);
}

// Renders each character as one millisecond of a level that tells pieces apart.
class FakeVoice : public Voice {
public:
    // At 1000 samples a second one sample lasts one millisecond, so sample indexes in the test
    // below can be read as times.
    int SampleRate() const override { return 1000; }
    std::vector<std::int16_t> Render(const std::string& text, const Settings& s) override {
        return std::vector<std::int16_t>(text.size(), static_cast<std::int16_t>(100 + s.voice));
    }
};

TEST(EmulatorWav, SessionKeepsShortSilencesShortensLongOnesAndCutsWhatWasCut) {
    Settings second;
    second.voice = 1;
    const std::vector<Utterance> utterances = {
        {0, 10, "aaaaaaaaaa", Settings{}, false},
        {30, 40, "bbbbbbbbbb", second, false},           // 20 ms after the first
        {60040, 60045, "cccccccccc", Settings{}, true},  // a minute later, cut after 5 ms
    };
    FakeVoice voice;
    const Audio audio = LayOutSession(utterances, voice);
    const std::size_t silence = static_cast<std::size_t>(kMaxSilenceMs);
    // The first text fills samples 0 to 9, the 20 ms gap 10 to 29 and the second text 30 to 39.
    // The minute of silence shrinks to kMaxSilenceMs, and of the ten samples rendered for the last
    // text only the 5 ms before its cut remain.
    ASSERT_EQ(audio.samples.size(), 10 + 20 + 10 + silence + 5);
    EXPECT_EQ(audio.samples[9], 100);
    EXPECT_EQ(audio.samples[10], 0);
    // Level 101 is voice 1, which shows that the utterance's own settings reached Render.
    EXPECT_EQ(audio.samples[30], 101);
    EXPECT_EQ(audio.samples[40 + silence - 1], 0);
    EXPECT_EQ(audio.samples[40 + silence], 100);
}

class EmulatorEspeak : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests can use
    // voice_ without checking it.
    void SetUp() override {
        if (!AudioAvailable()) GTEST_SKIP() << "built without libespeak-ng";
        std::string error;
        voice_ = OpenSpeechVoice(error);
        ASSERT_TRUE(voice_) << error;
    }

    static int Peak(const std::vector<std::int16_t>& samples) {
        int p = 0;
        // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
        for (std::int16_t s : samples) p = std::max(p, std::abs(static_cast<int>(s)));
        return p;
    }

    std::unique_ptr<Voice> voice_;
};

TEST_F(EmulatorEspeak, SpeedVolumeAndVoiceEachChangeTheSound) {
    const std::string text = "the quick brown fox jumps over the lazy dog";
    Settings slow, fast, quiet, loud;
    slow.speed = 0;
    fast.speed = 9;
    quiet.volume = 2;
    loud.volume = 9;
    const auto slowSamples = voice_->Render(text, slow);
    const auto fastSamples = voice_->Render(text, fast);
    ASSERT_FALSE(fastSamples.empty());
    // Sample count stands for duration. The bound is well below the 400 to 120 ratio of the speech
    // model's rates, about 3.3, since real speech need not scale exactly.
    EXPECT_GT(static_cast<double>(slowSamples.size()),
              1.8 * static_cast<double>(fastSamples.size()));
    EXPECT_GT(Peak(voice_->Render(text, loud)), 2 * Peak(voice_->Render(text, quiet)));
    Settings low, high;
    low.pitch = 10;
    high.pitch = 90;
    EXPECT_NE(voice_->Render(text, low), voice_->Render(text, high));

    // The header is checked with the voice's own sample rate instead of a fixed number.
    const std::string wav = WavBytes(Audio{voice_->SampleRate(), fastSamples});
    EXPECT_EQ(CheckWavHeader(wav, voice_->SampleRate()), fastSamples.size());
}

TEST_F(EmulatorEspeak, EachBuiltInVoiceSoundsDifferent) {
    std::vector<std::vector<std::int16_t>> rendered;
    for (int v = 0; v < kVoiceCount; ++v) {
        Settings s;
        s.voice = v;
        rendered.push_back(voice_->Render("hello", s));
        ASSERT_FALSE(rendered.back().empty()) << VoiceName(v);
        // Compares each voice with all earlier ones, so every pair is checked once.
        for (int w = 0; w < v; ++w)
            EXPECT_NE(rendered[static_cast<std::size_t>(w)], rendered.back())
                << VoiceName(w) << " and " << VoiceName(v);
    }
}

}  // namespace
}  // namespace nivora::emulator

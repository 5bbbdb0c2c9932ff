// The espeak-ng voice. The device's settings map onto espeak's parameters:
// speed to the same words per minute the speech model uses, pitch 0..99 to
// espeak's 0..100, volume 0..9 to 0..200 (espeak's 100 is normal, near the
// device's default 6), and each built-in voice to an English variant of its own.
#include <espeak-ng/speak_lib.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "audio.h"

namespace nivora::emulator {
namespace {

constexpr int kEspeakBufferMs = 200;
constexpr int kEspeakMaxPitch = 100;
constexpr int kEspeakMaxVolume = 200;

// One variant per built-in voice, in voice order: Paul, VADER (deep), JIMMY,
// MIKE, DAVE, Kit (a woman's voice), RANDY, ROBERT (machine-like).
constexpr std::array<const char*, kVoiceCount> kVariants = {"en+m3", "en+m7", "en+m4", "en+m2",
                                                            "en+m5", "en+f4", "en+m6", "en+klatt"};

constexpr const char* kFallbackVoice = "en";

// espeak-ng starts once per process: it does not start again after espeak_Terminate.
int StartEspeak() {
    static const int rate = [] {
        const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kEspeakBufferMs, nullptr,
                                        espeakINITIALIZE_DONT_EXIT);
        if (r > 0) std::atexit([] { espeak_Terminate(); });
        return r;
    }();
    return rate;
}

// espeak-ng hands samples to a callback with no user pointer of its own in
// synchronous mode; the one voice of the process points it here.
std::vector<std::int16_t>* collecting = nullptr;

int CollectSamples(short* samples, int count, espeak_EVENT*) {
    if (collecting != nullptr && samples != nullptr && count > 0)
        collecting->insert(collecting->end(), samples, samples + count);
    return 0;  // 0: go on synthesizing
}

int Scale(int value, int fromMax, int toMax) {
    return static_cast<int>(std::lround(static_cast<double>(value) * toMax / fromMax));
}

class EspeakVoice : public Voice {
public:
    explicit EspeakVoice(int rate) : rate_(rate) { espeak_SetSynthCallback(CollectSamples); }

    int SampleRate() const override { return rate_; }

    std::vector<std::int16_t> Render(const std::string& text, const Settings& s) override {
        if (espeak_SetVoiceByName(kVariants[static_cast<std::size_t>(s.voice)]) != EE_OK)
            espeak_SetVoiceByName(kFallbackVoice);
        espeak_SetParameter(espeakRATE, WordsPerMinute(s.speed), 0);
        espeak_SetParameter(espeakPITCH, Scale(s.pitch, kMaxPitch, kEspeakMaxPitch), 0);
        espeak_SetParameter(espeakVOLUME, Scale(s.volume, kMaxVolume, kEspeakMaxVolume), 0);
        std::vector<std::int16_t> samples;
        collecting = &samples;
        // Bytes as the device got them; espeak reads them as 8-bit text.
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_8BIT, nullptr,
                     nullptr);
        espeak_Synchronize();
        collecting = nullptr;
        return samples;
    }

private:
    int rate_;
};

}  // namespace

bool AudioAvailable() { return true; }

std::unique_ptr<Voice> OpenSpeechVoice(std::string& error) {
    const int rate = StartEspeak();
    if (rate <= 0) {
        error = "espeak-ng could not start (is espeak-ng-data installed?)";
        return nullptr;
    }
    return std::make_unique<EspeakVoice>(rate);
}

}  // namespace nivora::emulator

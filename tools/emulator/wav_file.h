// Mono 16-bit PCM WAV files, and the session's audio laid out from its utterances.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "speech_model.h"

namespace nivora::emulator {

struct Audio {
    int sampleRate = 22050;
    std::vector<std::int16_t> samples;
};

// The whole file: RIFF header, fmt chunk, data chunk, little-endian.
std::string WavBytes(const Audio& audio);
// Writes WavBytes(audio) to path; false when the file could not be written.
bool WriteWav(const std::string& path, const Audio& audio);

// Renders one piece of text as it sounds with the given settings.
class Voice {
public:
    virtual ~Voice() = default;
    virtual int SampleRate() const = 0;
    virtual std::vector<std::int16_t> Render(const std::string& text, const Settings& settings) = 0;
};

// A silence between two pieces longer than this is shortened to it, so an idle
// minute in the session does not become a minute of nothing to listen through.
constexpr double kMaxSilenceMs = 1000.0;

// Lays the utterances out one after another on one track, with the silences
// the session had between them. The real voice may take longer or shorter than
// the model did; pieces never overlap. A piece that was cut is cut here too.
Audio LayOutSession(const std::vector<Utterance>& utterances, Voice& voice);

}  // namespace nivora::emulator

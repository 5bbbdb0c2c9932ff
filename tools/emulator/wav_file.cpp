/*
 * Turns utterances into one track of samples, and such a track into the bytes of a WAV file. The
 * layout works from session times in milliseconds, turned into sample counts at the voice's rate.
 * The header is built field by field ahead of the samples, its sizes worked out from the sample
 * count.
 */
#include "wav_file.h"

#include <algorithm>
#include <fstream>

namespace nivora::emulator {
namespace {

constexpr int kBitsPerSample = 16;
constexpr int kChannels = 1;
constexpr std::uint32_t kFmtChunkSize = 16;
constexpr std::uint16_t kPcmFormat = 1;

// Low byte first: 0x1234 in 2 bytes goes out as 34 12.
void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Rounds down: 1 ms at 22050 Hz gives 22 samples.
std::size_t MsToSamples(double ms, int rate) {
    return ms <= 0 ? 0 : static_cast<std::size_t>(ms * rate / 1000.0);
}

}  // namespace

std::string WavBytes(const Audio& audio) {
    const auto dataSize = static_cast<std::uint32_t>(audio.samples.size() * sizeof(std::int16_t));
    const auto rate = static_cast<std::uint32_t>(audio.sampleRate);
    const std::uint32_t blockAlign = kChannels * kBitsPerSample / 8;
    std::string out;
    out += "RIFF";
    // Counts what follows this field: 44100 data bytes give 44136.
    PutLe(out, 4 + (8 + kFmtChunkSize) + (8 + dataSize), 4);
    out += "WAVE";
    out += "fmt ";
    PutLe(out, kFmtChunkSize, 4);
    PutLe(out, kPcmFormat, 2);
    PutLe(out, kChannels, 2);
    PutLe(out, rate, 4);
    PutLe(out, rate * blockAlign, 4);
    PutLe(out, blockAlign, 2);
    PutLe(out, kBitsPerSample, 2);
    out += "data";
    PutLe(out, dataSize, 4);
    for (std::int16_t s : audio.samples) PutLe(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

bool WriteWav(const std::string& path, const Audio& audio) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = WavBytes(audio);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

Audio LayOutSession(const std::vector<Utterance>& utterances, Voice& voice) {
    Audio audio;
    audio.sampleRate = voice.SampleRate();
    // Starting at the first utterance's start leaves no silence before it.
    double previousEndMs = utterances.empty() ? 0 : utterances.front().startMs;
    for (const Utterance& u : utterances) {
        // The silence the session had between the two pieces, shortened when long.
        const double gapMs = std::min(std::max(u.startMs - previousEndMs, 0.0), kMaxSilenceMs);
        audio.samples.insert(audio.samples.end(), MsToSamples(gapMs, audio.sampleRate), 0);
        // Uses the session's end, not the rendered length, so a longer rendering does not shorten
        // the next gap.
        previousEndMs = u.endMs;

        std::vector<std::int16_t> piece = voice.Render(u.text, u.settings);
        // The minimum keeps resize from padding a shorter rendering with zeros.
        if (u.cut)
            piece.resize(
                std::min(piece.size(), MsToSamples(u.endMs - u.startMs, audio.sampleRate)));
        audio.samples.insert(audio.samples.end(), piece.begin(), piece.end());
    }
    return audio;
}

}  // namespace nivora::emulator

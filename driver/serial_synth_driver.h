// SerialSynthDriver: the concrete driver for the serial synthesizer. It fills
// the slots that TTSInterface leaves open and inherits every other one.
//
// Its operations live in one file per concern:
//   device_lifecycle.cpp    Open, StopSpeech, Close, InitRanges
//   voice_catalogue.cpp     builtInVoices, BuildVoiceTable, MakeVoiceCommand
//   speech_translator.cpp   Speak
//   command_formatters.cpp  speed, pitch, volume, index, flush, aux texts
//   index_marks.cpp         PollIndex
#pragma once

#include <cstdint>

#include "interface/tts_interface.h"

namespace nivora {

constexpr std::size_t kReplyBufferSize = 200;
constexpr std::size_t kAuxTextSize = 16;

class SerialSynthDriver final : public TTSInterface {
public:
    SerialSynthDriver() = default;
    // Unload: closes the device once more, whether or not the host did.
    ~SerialSynthDriver();

    const char* MakeIndexCommand(std::uint32_t index) override;
    const char* MakeVoiceCommand(const char* voiceName) override;
    const char* MakeSpeedCommand(std::uint32_t speed) override;
    const char* MakePitchCommand(std::uint32_t pitch) override;
    const char* MakeVolumeCommand(std::uint32_t volume) override;
    const char* MakeAuxCommand(std::uint32_t unused) override;
    const char* GetFlushText() override;
    std::int32_t Speak(const char* text) override;
    std::int32_t StopSpeech() override;
    std::int32_t AuxControlA() override;
    std::int32_t AuxControlB() override;
    std::int32_t PollIndex() override;
    std::int32_t Open(std::uint32_t unused1, const char* port, std::uint32_t unused3,
                      std::uint32_t unused4) override;
    std::int32_t Close() override;
    std::int32_t InitRanges() override;
    std::int32_t BuildVoiceTable() override;
    void* DeletingDestructor(std::uint32_t flags) override;

    char replyBuffer[kReplyBufferSize];
    char auxText[kAuxTextSize];

private:
    void RestoreDefaults();
};

// The one driver object, in static storage for the life of the library.
extern SerialSynthDriver theDriver;

// What a diagnostic tool may learn of the line; the screen reader never
// asks, and nothing it sees depends on it.
enum class LineState : std::int32_t {
    kClosed = 0,
    kAnswering = 1,     // the port is open and the device takes what it is sent
    kNotAnswering = 2,  // a write gave up: each write is now tried once, briefly
    kLost = 3,          // the port went away: it is opened again by its name about once a second
};
LineState CurrentLineState();

// Why the last opening of the port failed, in words a user can act on; the
// empty text after one that succeeded. For diagnostic tools, as above.
const char* LastOpenProblem();

}  // namespace nivora

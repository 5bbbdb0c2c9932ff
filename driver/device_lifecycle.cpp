// Bringing the synthesizer up (Open), silencing it (StopSpeech) and letting
// it go (Close), with the tracking state they reset and the ranges.
#include <cstddef>

#include "common/text.h"
#include "diagnostics/log.h"
#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "driver/voice_catalogue.h"
#include "link/link.h"

namespace nivora {

std::int32_t lastCommandValue[kCommandValueEntries];
std::uint16_t lastIndex;
std::uint16_t indexWraps;
std::int32_t indexResetPending;

namespace {

constexpr std::int32_t kOpenFailed = 122;

// The synthesizer's reset: a full reset, time for it to settle, then the
// mode the driver speaks in.
constexpr std::uint8_t kResetCommand[] = {kCommandStart, '@', kPacketEnd};
constexpr std::uint8_t kModeCommand[] = {kCommandStart, '6', 'B', kPacketEnd};
constexpr std::uint32_t kResetSettleMs = 100;

// Defaults restored at every Open.
constexpr std::int32_t kMinWordsInClause = 10;
constexpr std::int32_t kMaxWordsInClause = 20;
constexpr std::int32_t kMaxIndexDiff = 10;
constexpr std::uint16_t kWordsCapacity = 100;
constexpr std::uint16_t kWordsForceSpeak = 50;
constexpr std::uint16_t kWordsAverageLength = 20;
constexpr std::uint16_t kStep = 1;
constexpr std::uint16_t kPunctuation = 5;
constexpr std::uint16_t kUpperCasePitchIncrement = 40;
constexpr char kLanguage[] = "English";
constexpr char kSynthName[] = "Nivora-Tone";

// Ranges the synthesizer accepts.
constexpr std::uint32_t kSpeedMax = 9;
constexpr std::uint32_t kVolumeMax = 9;
constexpr std::uint16_t kPitchMax = 99;

template <std::size_t N>
void SendBytes(const std::uint8_t (&bytes)[N]) {
    for (std::uint8_t byte : bytes) SendByte(byte);
}

void SendResetSequence() {
    SendBytes(kResetCommand);
    PauseSending(kResetSettleMs);
    SendBytes(kModeCommand);
}

}  // namespace

void ResetTrackingState() {
    for (std::int32_t& value : lastCommandValue) value = kNoCommandValue;
    indexWraps = 0;
    lastIndex = 0;
    indexResetPending = 0;
}

std::int32_t SerialSynthDriver::Open(std::uint32_t, const char* port, std::uint32_t,
                                     std::uint32_t) {
    ResetTrackingState();

    if (port != nullptr) {
        diagnostics::RecordJoined("Open \"", port, "\"");
    } else {
        diagnostics::RecordText("Open with no port text");
    }
    // How the port text names a port is the platform's: Windows hosts write
    // "COM1:9600,n,8,1", elsewhere it is a device's path.
    if (!OpenLink(port)) {
        diagnostics::Record("Open answers %d: the port cannot be opened", kOpenFailed);
        return kOpenFailed;
    }

    SendResetSequence();
    RestoreDefaults();
    for (VoiceRecord& record : voices) {
        record.inUse = 0;
        record.extraBlock = nullptr;
    }
    static_cast<void>(InitRanges());
    useInternalVoices = 1;
    const std::int32_t result = BuildVoiceTable();
    if (result == 0) {
        diagnostics::RecordText("Open answers 0");
    } else {
        diagnostics::Record("Open answers %d", result);
    }
    return result;
}

void SerialSynthDriver::RestoreDefaults() {
    const BuiltInVoice& defaultVoice = builtInVoices[0];
    minWordsInClause = kMinWordsInClause;
    maxWordsInClause = kMaxWordsInClause;
    maxIndexDiff = kMaxIndexDiff;
    wordsCapacity = kWordsCapacity;
    wordsForceSpeak = kWordsForceSpeak;
    wordsAverageLength = kWordsAverageLength;
    volumeIncrease = kStep;
    speedIncrease = kStep;
    pitchIncrease = kStep;
    volume = defaultVoice.volume;
    speed = defaultVoice.speed;
    pitch = defaultVoice.pitch;
    CopyText(voiceName, defaultVoice.name);
    punctuation = kPunctuation;
    upperCasePitchIncrement = kUpperCasePitchIncrement;
    CopyText(language, kLanguage);
    CopyText(synthName, kSynthName);
    CopyText(auxText, emptyText);
}

std::int32_t SerialSynthDriver::InitRanges() {
    speedIncrease = kStep;
    pitchIncrease = kStep;
    volumeIncrease = kStep;
    speedMax = kSpeedMax;
    speedMin = 0;
    pitchMax = kPitchMax;
    pitchMin = 0;
    volumeMax = kVolumeMax;
    volumeMin = 0;
    return 0;
}

// Silences the synthesizer at once: what is queued for it and what it sent
// back are thrown away, the cancel byte goes out past the packet, and the
// link and index reader restart their rules from the next byte and mark.
std::int32_t SerialSynthDriver::StopSpeech() {
    diagnostics::RecordText("StopSpeech");
    CancelSpeech();
    indexResetPending = 1;
    return 0;
}

LineState CurrentLineState() {
    if (!LinkIsOpen()) return LineState::kClosed;
    if (PortIsLost()) return LineState::kLost;
    return DeviceIsAnswering() ? LineState::kAnswering : LineState::kNotAnswering;
}

const char* LastOpenProblem() { return OpenProblem(); }

std::int32_t SerialSynthDriver::Close() {
    diagnostics::RecordText(LinkIsOpen() ? "Close" : "Close (no port open)");
    CloseLink();
    return TTSInterface::Close();
}

}  // namespace nivora

/*
 * Carries out the Driver operations on a loaded library, turning its C strings, 16-bit numbers and
 * sentinel values into std::string, wider integers and std::optional. Load comes first and yields
 * a connection only once the driver object is in hand and the index callback is registered. After
 * that, calls go to the object by slot number, while the open problem and the line state come from
 * exports of the library itself. Marks come back by a side path: a poll lets the driver call
 * ReceiveIndex, which leaves the number in a variable shared by the whole process for PollIndex to
 * return.
 */
#include "driver_connection.h"

namespace nivora::speechd {

namespace {

constexpr std::int32_t kOpenSucceeded = 0;  // the other answer is kOpenFailed
constexpr std::uint16_t kNoVoicePitch = 0xFFFF;
constexpr std::int32_t kNoVoiceValue = -1;
constexpr std::size_t kLoaderErrorSize = 512;
// More than the library's own reason ever holds.
constexpr std::size_t kOpenProblemSize = 512;

// A null pointer becomes an empty string, since building a std::string from null is undefined.
std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The driver reports marks through a plain function with 32-bit user data,
// too small for a pointer: the mark of the poll in progress lands here. Polls
// are serialised by the caller, and there is one driver object per process.
std::optional<std::uint32_t> reportedMark;

// Has C linkage because the library calls it. If it runs more than once within a poll, the last
// number stands.
extern "C" std::int32_t ReceiveIndex(std::uint32_t /*userData*/, std::uint32_t index) {
    reportedMark = index;
    return 0;
}

}  // namespace

// Writes `error` on the failing paths only and leaves it untouched on success.
std::unique_ptr<DriverConnection> DriverConnection::Load(const std::string& path,
                                                         std::string* error) {
    DriverLibrary library{};
    char reason[kLoaderErrorSize] = "";
    if (LoadDriverLibrary(path.c_str(), &library, reason, sizeof reason) != 0) {
        *error = "cannot load " + path + ": " + reason;
        return nullptr;
    }
    DriverObject* object = GetDriverObject(&library);
    if (object == nullptr) {
        *error = path + " hands out no driver object";
        // Nothing has kept a pointer into the library yet, so it can be unloaded here; once a
        // connection exists it stays loaded.
        UnloadDriverLibrary(&library);
        return nullptr;
    }
    // The typed constant lets the compiler check ReceiveIndex against the callback's signature
    // before the cast below erases it.
    const CdeclIndexCallback callback = &ReceiveIndex;
    CallSetIndexCallback(object, reinterpret_cast<AnyFunction>(callback), 0);
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<DriverConnection>(new DriverConnection(library, object));
}

bool DriverConnection::Open(const std::string& port) {
    return CallOpen(object_, port.c_str()) == kOpenSucceeded;
}

void DriverConnection::ReadSettings(const std::string& path) {
    CallI32Text(object_, kSlotReadSettings, path.c_str());
}

void DriverConnection::Close() { CallI32(object_, kSlotClose); }

// The diagnostic exports may be missing from an older library: no reason, and
// a line taken as answering.
std::string DriverConnection::OpenProblem() {
    if (library_.getOpenProblem == nullptr) return "";
    // Starts as an empty string, so an export that writes nothing gives an empty reason.
    char text[kOpenProblemSize] = "";
    library_.getOpenProblem(text, sizeof text);
    return text;
}

LineStatus DriverConnection::Line() {
    if (library_.getLineState == nullptr) return LineStatus::kAnswering;
    switch (library_.getLineState()) {
        case kLineClosed: return LineStatus::kClosed;
        case kLineNotAnswering: return LineStatus::kNotAnswering;
        case kLineLost: return LineStatus::kLost;
        // Takes in the answering state and also any number this switch does not know.
        default: return LineStatus::kAnswering;
    }
}

std::vector<std::string> DriverConnection::VoiceNames() {
    const char* names[kVoiceRecords] = {};
    std::uint16_t count = 0;
    CallEnumerate(object_, kSlotEnumerateVoices, names, 0, &count);
    std::vector<std::string> voices;
    // Bounded by the array as well as by the reported count, so a larger count cannot read past
    // `names`. A null entry stays in the list as an empty name, keeping the positions.
    for (std::size_t i = 0; i < count && i < kVoiceRecords; ++i) voices.push_back(TextOf(names[i]));
    return voices;
}

std::string DriverConnection::DefaultVoiceName() {
    return TextOf(CallText(object_, kSlotGetVoiceName));
}

VoiceValues DriverConnection::DefaultValues() {
    VoiceValues values;
    values.speed = CallI32(object_, kSlotGetSpeed);
    values.pitch = CallU16(object_, kSlotGetPitch);
    values.volume = CallI32(object_, kSlotGetVolume);
    return values;
}

std::optional<VoiceValues> DriverConnection::ValuesOfVoice(const std::string& name) {
    const std::uint16_t pitch = CallU16Text(object_, kSlotGetVoicePitch, name.c_str());
    const std::int32_t speed = CallI32Text(object_, kSlotGetVoiceSpeed, name.c_str());
    const std::int32_t volume = CallI32Text(object_, kSlotGetVoiceVolume, name.c_str());
    // One sentinel is enough to reject the name: pitch 65535, or a speed or volume of -1, gives
    // nothing even if the other two look valid.
    if (pitch == kNoVoicePitch || speed == kNoVoiceValue || volume == kNoVoiceValue) {
        return std::nullopt;
    }
    return VoiceValues{speed, pitch, volume};
}

DriverRanges DriverConnection::Ranges() {
    DriverRanges ranges;
    ranges.speed = {CallU32(object_, kSlotGetSpeedMin), CallU32(object_, kSlotGetSpeedMax)};
    // Pitch limits are read through the 16-bit call and widened; speed and volume limits are read
    // as 32-bit.
    ranges.pitch = {CallU16(object_, kSlotGetPitchMin), CallU16(object_, kSlotGetPitchMax)};
    ranges.volume = {CallU32(object_, kSlotGetVolumeMin), CallU32(object_, kSlotGetVolumeMax)};
    return ranges;
}

std::uint32_t DriverConnection::UpperCasePitchIncrement() {
    return CallU16(object_, kSlotGetUpperCasePitchIncrement);
}

std::string DriverConnection::Language() { return TextOf(CallText(object_, kSlotGetLanguage)); }

// The command texts live in the driver's reply buffer until the next command
// call: each is copied out at once.
std::string DriverConnection::SpeedCommand(std::uint32_t speed) {
    return TextOf(CallTextU32(object_, kSlotMakeSpeedCommand, speed));
}

std::string DriverConnection::PitchCommand(std::uint32_t pitch) {
    return TextOf(CallTextU32(object_, kSlotMakePitchCommand, pitch));
}

std::string DriverConnection::VolumeCommand(std::uint32_t volume) {
    return TextOf(CallTextU32(object_, kSlotMakeVolumeCommand, volume));
}

std::string DriverConnection::VoiceCommand(const std::string& name) {
    return TextOf(CallTextText(object_, kSlotMakeVoiceCommand, name.c_str()));
}

std::string DriverConnection::IndexCommand(std::uint32_t number) {
    return TextOf(CallTextU32(object_, kSlotMakeIndexCommand, number));
}

std::string DriverConnection::FlushText() { return TextOf(CallText(object_, kSlotGetFlushText)); }

void DriverConnection::Speak(const std::string& text) {
    // Passed as a C string, so the driver sees the text up to its first zero byte.
    CallI32Text(object_, kSlotSpeak, text.c_str());
}

void DriverConnection::StopSpeech() { CallI32(object_, kSlotStopSpeech); }

std::optional<std::uint32_t> DriverConnection::PollIndex() {
    // Cleared before each poll, or an idle poll would report the previous mark again: after mark
    // 7, a poll with nothing waiting must return nothing, not 7.
    reportedMark.reset();
    CallI32(object_, kSlotPollIndex);
    return reportedMark;
}

}  // namespace nivora::speechd

#include "driver_connection.h"

#include <dlfcn.h>

#include <cstring>

namespace nivora::speechd {

namespace {

// Slot numbers of the operations the module calls.
enum Slot : int {
    kGetSpeed = 0,
    kGetVolume = 1,
    kGetPitch = 2,
    kGetVoiceName = 5,
    kGetSpeedMax = 7,
    kGetSpeedMin = 8,
    kGetPitchMax = 9,
    kGetPitchMin = 10,
    kGetVolumeMax = 11,
    kGetVolumeMin = 12,
    kMakeIndexCommand = 13,
    kMakeVoiceCommand = 14,
    kMakeSpeedCommand = 15,
    kMakePitchCommand = 16,
    kMakeVolumeCommand = 17,
    kGetFlushText = 19,
    kSpeak = 29,
    kStopSpeech = 30,
    kSetIndexCallback = 33,
    kPollIndex = 34,
    kEnumerateVoices = 35,
    kGetVoicePitch = 36,
    kGetVoiceVolume = 37,
    kGetVoiceSpeed = 38,
    kOpen = 40,
    kClose = 41,
    kReadSettings = 50,
};

constexpr std::int32_t kOpenSucceeded = 0;
constexpr std::size_t kVoiceTableSize = 50;  // most voices EnumerateVoices can list
constexpr std::uint16_t kNoVoicePitch = 0xFFFF;
constexpr std::int32_t kNoVoiceValue = -1;

using IndexCallback = std::int32_t (*)(std::uint32_t userData, std::uint32_t index);
using GetInterfaceFunction = std::int32_t (*)(void** object);

// On x86-64 Linux a member function is an ordinary function whose first
// argument is the object; every other argument and the result keep their
// declared widths (a 16-bit result is read as 16 bits).
template <typename Result, typename... Arguments>
Result CallSlot(void* object, Slot slot, Arguments... arguments) {
    using Member = Result (*)(void*, Arguments...);
    void* const* table = *static_cast<void* const* const*>(object);
    Member member;
    std::memcpy(&member, &table[slot], sizeof member);
    return member(object, arguments...);
}

std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The driver reports marks through a plain function with 32-bit user data,
// too small for a pointer: the mark of the poll in progress lands here. Polls
// are serialised by the caller, and there is one driver object per process.
std::optional<std::uint32_t> reportedMark;

std::int32_t ReceiveIndex(std::uint32_t /*userData*/, std::uint32_t index) {
    reportedMark = index;
    return 0;
}

}  // namespace

std::unique_ptr<DriverConnection> DriverConnection::Load(const std::string& path,
                                                         std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        *error = "cannot load " + path + ": " + TextOf(dlerror());
        return nullptr;
    }
    void* symbol = dlsym(library, "GetTTSInterface");
    GetInterfaceFunction getInterface = nullptr;
    if (symbol != nullptr) std::memcpy(&getInterface, &symbol, sizeof getInterface);
    void* object = nullptr;
    if (getInterface == nullptr || getInterface(&object) != 0 || object == nullptr) {
        *error = path + " hands out no driver object";
        dlclose(library);
        return nullptr;
    }
    CallSlot<std::int32_t>(object, kSetIndexCallback, &ReceiveIndex, std::uint32_t{0});
    return std::unique_ptr<DriverConnection>(new DriverConnection(library, object));
}

// The library stays loaded: the driver object lives in it, and a thread that
// gave up waiting for the driver may still be inside one of its calls.
DriverConnection::~DriverConnection() = default;

bool DriverConnection::Open(const std::string& port) {
    // Only the second argument is read; the others are passed as 0.
    return CallSlot<std::int32_t>(object_, kOpen, std::uint32_t{0}, port.c_str(), std::uint32_t{0},
                                  std::uint32_t{0}) == kOpenSucceeded;
}

void DriverConnection::ReadSettings(const std::string& path) {
    CallSlot<std::int32_t>(object_, kReadSettings, path.c_str());
}

void DriverConnection::Close() { CallSlot<std::int32_t>(object_, kClose); }

std::vector<std::string> DriverConnection::VoiceNames() {
    const char* names[kVoiceTableSize] = {};
    std::uint16_t count = 0;
    CallSlot<std::int32_t>(object_, kEnumerateVoices, names, std::uint32_t{0}, &count);
    std::vector<std::string> voices;
    for (std::size_t i = 0; i < count && i < kVoiceTableSize; ++i)
        voices.push_back(TextOf(names[i]));
    return voices;
}

std::string DriverConnection::DefaultVoiceName() {
    return TextOf(CallSlot<const char*>(object_, kGetVoiceName));
}

VoiceValues DriverConnection::DefaultValues() {
    VoiceValues values;
    values.speed = CallSlot<std::int32_t>(object_, kGetSpeed);
    values.pitch = CallSlot<std::uint16_t>(object_, kGetPitch);
    values.volume = CallSlot<std::int32_t>(object_, kGetVolume);
    return values;
}

std::optional<VoiceValues> DriverConnection::ValuesOfVoice(const std::string& name) {
    const std::uint16_t pitch = CallSlot<std::uint16_t>(object_, kGetVoicePitch, name.c_str());
    const std::int32_t speed = CallSlot<std::int32_t>(object_, kGetVoiceSpeed, name.c_str());
    const std::int32_t volume = CallSlot<std::int32_t>(object_, kGetVoiceVolume, name.c_str());
    if (pitch == kNoVoicePitch || speed == kNoVoiceValue || volume == kNoVoiceValue) {
        return std::nullopt;
    }
    return VoiceValues{speed, pitch, volume};
}

DriverRanges DriverConnection::Ranges() {
    DriverRanges ranges;
    ranges.speed = {CallSlot<std::uint32_t>(object_, kGetSpeedMin),
                    CallSlot<std::uint32_t>(object_, kGetSpeedMax)};
    ranges.pitch = {CallSlot<std::uint16_t>(object_, kGetPitchMin),
                    CallSlot<std::uint16_t>(object_, kGetPitchMax)};
    ranges.volume = {CallSlot<std::uint32_t>(object_, kGetVolumeMin),
                     CallSlot<std::uint32_t>(object_, kGetVolumeMax)};
    return ranges;
}

// The command texts live in the driver's reply buffer until the next command
// call: each is copied out at once.
std::string DriverConnection::SpeedCommand(std::uint32_t speed) {
    return TextOf(CallSlot<const char*>(object_, kMakeSpeedCommand, speed));
}

std::string DriverConnection::PitchCommand(std::uint32_t pitch) {
    return TextOf(CallSlot<const char*>(object_, kMakePitchCommand, pitch));
}

std::string DriverConnection::VolumeCommand(std::uint32_t volume) {
    return TextOf(CallSlot<const char*>(object_, kMakeVolumeCommand, volume));
}

std::string DriverConnection::VoiceCommand(const std::string& name) {
    return TextOf(CallSlot<const char*>(object_, kMakeVoiceCommand, name.c_str()));
}

std::string DriverConnection::IndexCommand(std::uint32_t number) {
    return TextOf(CallSlot<const char*>(object_, kMakeIndexCommand, number));
}

std::string DriverConnection::FlushText() {
    return TextOf(CallSlot<const char*>(object_, kGetFlushText));
}

void DriverConnection::Speak(const std::string& text) {
    CallSlot<std::int32_t>(object_, kSpeak, text.c_str());
}

void DriverConnection::StopSpeech() { CallSlot<std::int32_t>(object_, kStopSpeech); }

std::optional<std::uint32_t> DriverConnection::PollIndex() {
    reportedMark.reset();
    CallSlot<std::int32_t>(object_, kPollIndex);
    return reportedMark;
}

}  // namespace nivora::speechd

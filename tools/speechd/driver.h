// What the module asks of the synthesizer driver: the operations of the
// driver object that a host calls, in the module's own types. The real
// implementation (DriverConnection) calls the library by slot number; the
// tests put a scripted driver in its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nivora::speechd {

// Speed, pitch and volume in the driver's own units.
struct VoiceValues {
    std::int32_t speed = 0;
    std::int32_t pitch = 0;
    std::int32_t volume = 0;
};

struct ValueRange {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};

struct DriverRanges {
    ValueRange speed;
    ValueRange pitch;
    ValueRange volume;
};

// The line as the library's diagnostic export tells it (not part of what a
// screen reader uses).
enum class LineStatus {
    kClosed,        // no port open: never opened, closed, or the last Open failed
    kAnswering,     // the device takes what is written
    kNotAnswering,  // the device takes no bytes: each write is tried once, briefly
    kLost,          // the port went away; the library opens it again by its name
};

// The driver is single-threaded: whoever holds a Driver calls it from one
// thread at a time (see DriverLock).
class Driver {
public:
    virtual ~Driver() = default;

    // Opens the device on `port`, the driver's port text; false when the port
    // cannot be opened.
    virtual bool Open(const std::string& port) = 0;
    virtual void ReadSettings(const std::string& path) = 0;
    virtual void Close() = 0;
    // Why the last Open failed, in words a user can act on ("no such device
    // (No such file or directory, code 2)"); empty after one that succeeded.
    virtual std::string OpenProblem() = 0;
    virtual LineStatus Line() = 0;

    virtual std::vector<std::string> VoiceNames() = 0;
    // The default voice and its values, as Open (and a settings file) left them.
    virtual std::string DefaultVoiceName() = 0;
    virtual VoiceValues DefaultValues() = 0;
    // A built-in voice's own values; nothing when no voice has that name.
    virtual std::optional<VoiceValues> ValuesOfVoice(const std::string& name) = 0;
    virtual DriverRanges Ranges() = 0;
    // How much higher the driver's host says capitals (its pitch units).
    virtual std::uint32_t UpperCasePitchIncrement() = 0;
    // The language the driver says it speaks, by name ("English").
    virtual std::string Language() = 0;

    // Command texts to embed in what is handed to Speak.
    virtual std::string SpeedCommand(std::uint32_t speed) = 0;
    virtual std::string PitchCommand(std::uint32_t pitch) = 0;
    virtual std::string VolumeCommand(std::uint32_t volume) = 0;
    virtual std::string VoiceCommand(const std::string& name) = 0;
    virtual std::string IndexCommand(std::uint32_t number) = 0;
    virtual std::string FlushText() = 0;

    virtual void Speak(const std::string& text) = 0;
    virtual void StopSpeech() = 0;
    // One poll: the (widened) number of an index mark the device has reached,
    // or nothing when no mark was waiting.
    virtual std::optional<std::uint32_t> PollIndex() = 0;
};

}  // namespace nivora::speechd

// The driver library as the module reaches it: loaded as a host loads it,
// the one driver object taken from GetTTSInterface, and every operation
// called by its slot number through the host-side description of the
// binary interface (tools/host_abi), exactly as the screen reader calls the
// DLL.
#pragma once

#include <memory>
#include <string>

#include "driver.h"
#include "host_abi.h"

namespace nivora::speechd {

class DriverConnection final : public Driver {
public:
    // Loads the library at `path` (a bare file name is looked up by the
    // dynamic loader); nothing, with the reason in `error`, when it cannot be
    // loaded or hands out no driver object. Only one connection may exist.
    static std::unique_ptr<DriverConnection> Load(const std::string& path, std::string* error);
    // The library stays loaded: the driver object lives in it, and a thread
    // that gave up waiting for the driver may still be inside one of its calls.
    ~DriverConnection() override = default;

    bool Open(const std::string& port) override;
    void ReadSettings(const std::string& path) override;
    void Close() override;
    std::string OpenProblem() override;
    LineStatus Line() override;
    std::vector<std::string> VoiceNames() override;
    std::string DefaultVoiceName() override;
    VoiceValues DefaultValues() override;
    std::optional<VoiceValues> ValuesOfVoice(const std::string& name) override;
    DriverRanges Ranges() override;
    std::uint32_t UpperCasePitchIncrement() override;
    std::string Language() override;
    std::string SpeedCommand(std::uint32_t speed) override;
    std::string PitchCommand(std::uint32_t pitch) override;
    std::string VolumeCommand(std::uint32_t volume) override;
    std::string VoiceCommand(const std::string& name) override;
    std::string IndexCommand(std::uint32_t number) override;
    std::string FlushText() override;
    void Speak(const std::string& text) override;
    void StopSpeech() override;
    std::optional<std::uint32_t> PollIndex() override;

private:
    DriverConnection(DriverLibrary library, DriverObject* object)
        : library_(library), object_(object) {}

    DriverLibrary library_;
    DriverObject* object_;
};

}  // namespace nivora::speechd

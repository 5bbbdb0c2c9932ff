// A driver the speaking loop can be run against without a device: it writes
// its commands in a readable form, keeps what it was handed, and plays the
// device's part with the index marks, as a test tells it to.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "driver.h"
#include "speaker.h"

namespace nivora::speechd::testing {

class ScriptedDriver final : public Driver {
public:
    // How the device behaves with the index marks it is handed.
    enum class Device {
        kEchoes,  // each mark comes back at the next poll, in order
        kSilent,  // no mark ever comes back
    };

    ~ScriptedDriver() override { OpenGate(); }

    void SetDevice(Device device);
    // Widened numbers, as the real driver reports them past 99.
    void ReportWidened(bool widened);
    // While the gate is closed, Speak blocks inside the driver, as it does on
    // a line whose writes time out.
    void CloseGate();
    void OpenGate();
    void FailOpen(bool fail);
    // The default voice as a settings file may name it.
    void SetDefaultVoice(const std::string& name) { defaultVoice_ = name; }

    // Every call, in order: "Speak <text>", "StopSpeech", "Open <port>", ...
    std::vector<std::string> Calls();
    // The texts handed to Speak.
    std::vector<std::string> Spoken();
    // Waits until a Speak call is blocked at the closed gate.
    bool WaitUntilBlocked(Milliseconds timeout);
    // Waits until `count` texts have been handed to Speak.
    bool WaitUntilSpoken(std::size_t count, Milliseconds timeout);
    // The most marks the device ever held at once, handed over and not back.
    std::size_t MostMarksHeld();

    bool Open(const std::string& port) override;
    void ReadSettings(const std::string& path) override { Record("ReadSettings " + path); }
    void Close() override { Record("Close"); }
    std::string OpenProblem() override;
    LineStatus Line() override;
    std::vector<std::string> VoiceNames() override { return {"Paul", "VADER", "Kit"}; }
    std::string DefaultVoiceName() override { return defaultVoice_; }
    VoiceValues DefaultValues() override { return {6, 50, 6}; }
    std::optional<VoiceValues> ValuesOfVoice(const std::string& name) override;
    DriverRanges Ranges() override { return {{0, 9}, {0, 99}, {0, 9}}; }
    std::uint32_t UpperCasePitchIncrement() override { return 40; }
    std::string Language() override { return "English"; }
    std::string SpeedCommand(std::uint32_t v) override { return "<s" + std::to_string(v) + ">"; }
    std::string PitchCommand(std::uint32_t v) override { return "<p" + std::to_string(v) + ">"; }
    std::string VolumeCommand(std::uint32_t v) override { return "<v" + std::to_string(v) + ">"; }
    std::string VoiceCommand(const std::string& name) override { return "<voice " + name + ">"; }
    std::string IndexCommand(std::uint32_t v) override {
        return "<i" + std::to_string(v % 100) + ">";
    }
    std::string FlushText() override { return "<flush>"; }
    void Speak(const std::string& text) override;
    void StopSpeech() override;
    std::optional<std::uint32_t> PollIndex() override;

private:
    void Record(const std::string& call);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::vector<std::string> spoken_;
    std::deque<std::uint32_t> marksToCome_;  // as the device will send them back
    Device device_ = Device::kEchoes;
    bool widened_ = false;
    std::uint32_t lastMark_ = 0;
    std::uint32_t wraps_ = 0;
    bool gateClosed_ = false;
    bool blockedAtGate_ = false;
    bool failOpen_ = false;
    std::string defaultVoice_ = "Paul";
    std::size_t mostMarksHeld_ = 0;
};

// Collects the events the speaker sends, and waits for them.
class RecordedEvents final : public EventSink {
public:
    void Event(const std::vector<std::string>& lines) override;
    // Waits until `count` events whose last line is `event` have come; false
    // when they did not within `timeout`.
    bool WaitFor(const std::string& event, Milliseconds timeout, std::size_t count = 1);
    // Each event as one text, its lines joined with '|'.
    std::vector<std::string> All();

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> events_;
};

}  // namespace nivora::speechd::testing

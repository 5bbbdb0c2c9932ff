// SpeechModel: the device's speech as a queue played against a clock. Text
// takes time to speak at a rate set by the speed; settings take effect in the
// order they were sent; an index mark is reached when the text before it has
// been spoken. Time is handed in by the caller, so the model runs the same
// under a test's made-up clock as under the event loop's real one.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "protocol.h"

namespace nivora::emulator {

struct Settings {
    int speed = kDefaultSpeed;    // 0..9
    int pitch = kDefaultPitch;    // 0..99
    int volume = kDefaultVolume;  // 0..9
    int voice = kDefaultVoice;    // 0..7
};

// Speaking rate in words per minute for each speed, 120 at 0 to 400 at 9,
// in even steps of about 31: the span of a slow reader to a fast listener.
int WordsPerMinute(int speed);
// A word counts six characters, five letters and a space, as in typing rates.
constexpr double kCharactersPerWord = 6.0;
// How long the text takes to speak at this speed, in ms.
double SpeakingTimeMs(const std::string& text, int speed);

// One piece of the queue, in the order it arrived.
struct SpeechItem {
    enum class Kind { kText, kSpeed, kPitch, kVolume, kVoice, kMark };
    Kind kind = Kind::kText;
    std::string text;  // Text only
    int value = 0;     // setting value or mark number
};

// A piece of text as it was spoken: when, how, and whether it was cut short.
struct Utterance {
    double startMs = 0;
    double endMs = 0;
    std::string text;
    Settings settings;
    bool cut = false;  // a cancel or reset stopped it at endMs
};

// An index mark the speech has reached, with the speech time it was reached at.
struct ReachedMark {
    int number = 0;
    double atMs = 0;
};

// What a cancel threw away.
struct Dropped {
    int pieces = 0;  // texts queued or being spoken
    int marks = 0;   // index marks that will never be reached
};

class SpeechModel {
public:
    // instant: text takes no time, so every mark is reached as soon as its packet is queued.
    explicit SpeechModel(bool instant = false) : instant_(instant) {}

    // Queues pieces that arrived at nowMs; speech starts then if the device was idle.
    void Enqueue(const std::vector<SpeechItem>& items, double nowMs);

    // Plays the queue up to nowMs; returns the marks reached, in order.
    std::vector<ReachedMark> Advance(double nowMs);

    // Drops everything queued and stops the text being spoken at nowMs.
    Dropped Cancel(double nowMs);

    // Cancel, and back to the power-up settings.
    Dropped Reset(double nowMs);

    // When Advance() next has something to do; empty while idle.
    std::optional<double> NextDeadlineMs() const;

    bool Idle() const { return !speaking_ && queue_.empty(); }
    const Settings& CurrentSettings() const { return settings_; }
    // Every text spoken so far, including one still being spoken.
    std::vector<Utterance> Utterances() const;

private:
    void Apply(const SpeechItem& item);
    void FinishSpeaking();

    bool instant_;
    Settings settings_;
    std::deque<SpeechItem> queue_;
    std::optional<Utterance> speaking_;
    double cursorMs_ = 0;  // where speech stands: end of the last piece, or when it fell idle
    std::vector<Utterance> spoken_;
};

}  // namespace nivora::emulator

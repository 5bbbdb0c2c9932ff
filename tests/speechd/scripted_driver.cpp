/*
 * Stands in for a speech device: text handed to Speak is recorded, its index commands are queued
 * as marks, and PollIndex gives them back one at a time. A test steers this from its own thread
 * while the speaking loop calls the driver, so the methods here that touch shared state take the
 * mutex. One condition variable serves both the gate and the waits for progress. The event
 * recorder works the same way, with a lock and a signal of its own.
 */
#include "scripted_driver.h"

#include <algorithm>
#include <regex>

namespace nivora::speechd::testing {

void ScriptedDriver::SetDevice(Device device) {
    std::lock_guard<std::mutex> hold(mutex_);
    device_ = device;
}

void ScriptedDriver::ReportWidened(bool widened) {
    std::lock_guard<std::mutex> hold(mutex_);
    widened_ = widened;
}

void ScriptedDriver::CloseGate() {
    std::lock_guard<std::mutex> hold(mutex_);
    gateClosed_ = true;
}

void ScriptedDriver::OpenGate() {
    std::lock_guard<std::mutex> hold(mutex_);
    gateClosed_ = false;
    // Speak rechecks the gate when woken, so without this a blocked call would sleep on.
    changed_.notify_all();
}

void ScriptedDriver::FailOpen(bool fail) {
    std::lock_guard<std::mutex> hold(mutex_);
    failOpen_ = fail;
}

std::vector<std::string> ScriptedDriver::Calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
}

std::vector<std::string> ScriptedDriver::Spoken() {
    std::lock_guard<std::mutex> hold(mutex_);
    return spoken_;
}

bool ScriptedDriver::WaitUntilBlocked(Milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return blockedAtGate_; });
}

bool ScriptedDriver::WaitUntilSpoken(std::size_t count, Milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts texts since construction, including one still blocked at the gate, as Speak records
    // before it waits.
    return changed_.wait_for(lock, timeout, [&] { return spoken_.size() >= count; });
}

std::size_t ScriptedDriver::MostMarksHeld() {
    std::lock_guard<std::mutex> hold(mutex_);
    return mostMarksHeld_;
}

// Takes the mutex itself, which is not recursive, so methods already holding it append to calls_
// directly.
void ScriptedDriver::Record(const std::string& call) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(call);
}

bool ScriptedDriver::Open(const std::string& port) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back("Open " + port);
    marksToCome_.clear();
    return !failOpen_;
}

std::string ScriptedDriver::OpenProblem() {
    std::lock_guard<std::mutex> hold(mutex_);
    return failOpen_ ? "no such device" : "";
}

LineStatus ScriptedDriver::Line() {
    std::lock_guard<std::mutex> hold(mutex_);
    return failOpen_ ? LineStatus::kClosed : LineStatus::kAnswering;
}

std::optional<VoiceValues> ScriptedDriver::ValuesOfVoice(const std::string& name) {
    if (name == "Paul") return VoiceValues{6, 50, 6};
    if (name == "VADER") return VoiceValues{6, 10, 6};
    if (name == "Kit") return VoiceValues{6, 60, 6};
    return std::nullopt;
}

void ScriptedDriver::Speak(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    calls_.push_back("Speak " + text);
    spoken_.push_back(text);
    changed_.notify_all();
    if (gateClosed_) {
        blockedAtGate_ = true;
        changed_.notify_all();
        // The wait releases the mutex, so OpenGate and StopSpeech can run meanwhile. This text's
        // marks are queued afterwards, so a StopSpeech during the wait does not remove them.
        changed_.wait(lock, [this] { return !gateClosed_; });
        blockedAtGate_ = false;
    }
    static const std::regex kIndexCommand("<i([0-9]+)>");
    for (std::sregex_iterator it(text.begin(), text.end(), kIndexCommand), end; it != end; ++it) {
        marksToCome_.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1].str())));
    }
    mostMarksHeld_ = std::max(mostMarksHeld_, marksToCome_.size());
}

void ScriptedDriver::StopSpeech() {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back("StopSpeech");
    marksToCome_.clear();  // the device drops what it held
}

std::optional<std::uint32_t> ScriptedDriver::PollIndex() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (device_ == Device::kSilent || marksToCome_.empty()) return std::nullopt;
    const std::uint32_t mark = marksToCome_.front();
    marksToCome_.pop_front();
    // A mark lower than the last means the two-digit count began again: after 98 and 99 a 0 raises
    // wraps_ to 1 and is reported as 100 when widened.
    if (mark < lastMark_) ++wraps_;
    lastMark_ = mark;
    return widened_ ? mark + 100 * wraps_ : mark;
}

void RecordedEvents::Event(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string joined;
    for (const std::string& line : lines) joined += (joined.empty() ? "" : "|") + line;
    events_.push_back(joined);
    arrived_.notify_all();
}

bool RecordedEvents::WaitFor(const std::string& event, Milliseconds timeout, std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const std::string& e : events_) {
            // Compares the last line alone, so "700-m1|700 INDEX MARK" matches "700 INDEX MARK".
            const auto bar = e.rfind('|');
            if ((bar == std::string::npos ? e : e.substr(bar + 1)) == event) ++seen;
        }
        return seen >= count;
    });
}

std::vector<std::string> RecordedEvents::All() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
}

}  // namespace nivora::speechd::testing

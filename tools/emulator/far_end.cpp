/*
 * Plays the far end of the line: commands change whether it reads, holds back, fills or drops the
 * line, and timed work carries those states on. Perform looks a command up in kCommands and runs
 * its handler; Advance does what has fallen due, and NextDeadlineMs says when it is next needed.
 * ReadAllowance tells the caller how much it may read now, and Took reports what it read. reading_
 * and held_ are separate states, and a flicker interrupts them for short windows. Results go out
 * as kLine events through Acknowledge, a fill's sometimes later than the command.
 */
#include "far_end.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace nivora::emulator {
namespace {

// The largest count there is, so it sets no limit on a read.
constexpr std::size_t kEveryByte = std::numeric_limits<std::size_t>::max();

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A byte as decimal ("17") or hexadecimal ("0x11"); nothing when it is neither.
std::optional<std::uint8_t> ParseByte(const std::string& word) {
    // A bare "0x" is too short to count as hexadecimal; it is then read as decimal, stops at the x
    // and is rejected.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const char* digits = word.c_str() + (hex ? 2 : 0);
    // strtoul would accept a sign and wrap "-1" round to a huge value, and would give 0 for an
    // empty word.
    if (*digits == '\0' || *digits == '-' || *digits == '+') return std::nullopt;
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits, &end, hex ? 16 : 10);
    // Rejects trailing characters ("17a") and anything above 255; a number too long for strtoul
    // comes back as its maximum and fails here too.
    if (*end != '\0' || value > 0xFF) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

std::string DescribeSettings(const Settings& s) {
    return "speed " + std::to_string(s.speed) + " pitch " + std::to_string(s.pitch) + " volume " +
           std::to_string(s.volume) + " voice " + std::to_string(s.voice) + " " +
           VoiceName(s.voice);
}

}  // namespace

// Words must match exactly, case included. Handlers get the words after the command; those that
// take none ignore extras.
const FarEnd::Command FarEnd::kCommands[] = {
    {"stop-reading", &FarEnd::StopReading},
    {"read", &FarEnd::Read},
    {"hold", &FarEnd::Hold},
    {"release", &FarEnd::Release},
    {"flicker", &FarEnd::StartFlicker},
    {"fill", &FarEnd::Fill},
    {"send", &FarEnd::Send},
    {"vanish", &FarEnd::Vanish},
    {"return", &FarEnd::Return},
};

FarEnd::FarEnd(PtyLine& line, Synthesizer& synth, EventSink onEvent, std::uint32_t seed)
    : line_(line), synth_(synth), onEvent_(std::move(onEvent)), seed_(seed), random_(seed) {}

// --- Commands ---------------------------------------------------------------

void FarEnd::Perform(const std::string& commandLine, double nowMs) {
    std::vector<std::string> words = Words(commandLine);
    // A blank line is no command and gets no event.
    if (words.empty()) return;
    // The answers come in the order of the commands.
    if (unansweredFillBytes_) AnswerFill(nowMs);
    const std::string word = words.front();
    words.erase(words.begin());
    const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [&](const Command& c) { return word == c.word; });
    // The unknown word is checked first, so it is reported as such even while the line is gone.
    // After a vanish only return gets through.
    if (command == std::end(kCommands)) {
        Acknowledge("unknown-command", "\"" + Printable(commandLine) + "\"", nowMs);
    } else if (vanished_ && command->handler != &FarEnd::Return) {
        Refuse(word, "the line has vanished", nowMs);
    } else {
        (this->*command->handler)(words, nowMs);
    }
}

void FarEnd::StopReading(const Arguments&, double nowMs) {
    // After a fill this ends the topping up, but fillLeftBytes_ stays set, so a later read still
    // discards the filler.
    reading_ = Reading::kStopped;
    Acknowledge("stop-reading", "", nowMs);
}

void FarEnd::Read(const Arguments&, double nowMs) {
    EndFlicker();
    reading_ = Reading::kFree;
    std::string detail;
    if (fillLeftBytes_) {
        // The filler would otherwise be read as the driver's own bytes; what
        // the driver got into the line between its purges and a refill goes too.
        line_.DiscardUnread();
        fillLeftBytes_ = false;
        detail = "(what the fill left unread discarded)";
    }
    Acknowledge("read", detail, nowMs);
}

void FarEnd::Hold(const Arguments&, double nowMs) {
    held_ = true;
    // Inside an open flicker window the output stays on; AdvanceFlicker suspends it when the
    // window closes.
    if (!WindowOpen()) line_.SuspendOutput();
    nextReassertMs_ = nowMs + kHoldReassertMs;
    Acknowledge("hold", "", nowMs);
}

void FarEnd::Release(const Arguments&, double nowMs) {
    // Has to come before ResumeOutput: with the line still held and a window open, it suspends the
    // output, which would undo the release.
    EndFlicker();
    held_ = false;
    line_.ResumeOutput();
    Acknowledge("release", "", nowMs);
}

void FarEnd::StartFlicker(const Arguments&, double nowMs) {
    // A flicker's windows let bytes be read, and the filler would be among them.
    if (fillLeftBytes_)
        return Refuse("flicker", "the line holds what a fill left: read first", nowMs);
    if (!held_ && reading_ == Reading::kFree)
        return Refuse("flicker", "the line is neither held nor unread", nowMs);
    EndFlicker();
    flicker_.emplace(random_, nowMs);
    Acknowledge("flicker", "seed " + std::to_string(seed_), nowMs);
}

void FarEnd::Fill(const Arguments&, double nowMs) {
    EndFlicker();
    reading_ = Reading::kFilling;
    fillLeftBytes_ = true;
    // A count here means the answer is still owed. Refill adds to it until the line is full or the
    // retries run out, so the fill is acknowledged once with the total.
    unansweredFillBytes_ = line_.FillToward(kFillerByte);
    unansweredFillRetries_ = 0;
    nextRefillMs_ = nowMs + kFillRetryMs;
    // A held line takes no filler until it is released: nothing to wait for.
    if (held_) AnswerFill(nowMs);
}

void FarEnd::Refill(double nowMs) {
    const std::size_t refilled = line_.FillToward(kFillerByte);
    nextRefillMs_ = nowMs + kFillRetryMs;
    // Once the fill is answered, a top-up is an event of its own, and only if it put bytes in.
    if (!unansweredFillBytes_) {
        if (refilled > 0) Acknowledge("refilled", std::to_string(refilled) + " bytes", nowMs);
        return;
    }
    *unansweredFillBytes_ += refilled;
    // Taking nothing is not enough to end the wait; the master queue must be full as well. A fill
    // of 4000 bytes, then refills of 95 and 0 with the queue full, is answered with "4095 bytes".
    const bool fullForGood = refilled == 0 && line_.MasterQueueFull();
    if (fullForGood || ++unansweredFillRetries_ >= kFillAnswerRetries) AnswerFill(nowMs);
}

void FarEnd::AnswerFill(double nowMs) {
    // Needs a count to be present, since it is read unchecked; callers test for it or have just
    // set it.
    Acknowledge("fill", std::to_string(*unansweredFillBytes_) + " bytes", nowMs);
    unansweredFillBytes_.reset();
}

void FarEnd::Send(const Arguments& words, double nowMs) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> shown;
    for (const std::string& word : words) {
        const auto byte = ParseByte(word);
        // Nothing is written until all words have parsed, so "send 17 300" is refused without
        // sending the 17.
        if (!byte) return Refuse("send", "\"" + Printable(word) + "\" is no byte", nowMs);
        bytes.push_back(*byte);
        shown.push_back(std::to_string(*byte));
    }
    if (bytes.empty()) return Refuse("send", "no bytes", nowMs);
    const std::size_t taken = line_.WriteBytes(bytes.data(), bytes.size());
    std::string detail = Joined(shown);
    // The line may take only part: with one of two bytes accepted the detail reads "17 3: 1 of 2
    // taken".
    if (taken < bytes.size())
        detail += ": " + std::to_string(taken) + " of " + std::to_string(bytes.size()) + " taken";
    Acknowledge("send", detail, nowMs);
}

void FarEnd::Vanish(const Arguments&, double nowMs) {
    if (unansweredFillBytes_) AnswerFill(nowMs);  // a scheduled vanish comes between commands
    // Runs while held_ is still set and the line still open, because it may suspend the output.
    // The resets below make a returned line start freely read and not held.
    EndFlicker();
    reading_ = Reading::kFree;
    fillLeftBytes_ = false;
    held_ = false;
    line_.Close();
    synth_.PowerOff(nowMs);
    vanished_ = true;
    Acknowledge("vanish", "", nowMs);
}

void FarEnd::Return(const Arguments&, double nowMs) {
    if (!vanished_) return Refuse("return", "the line is there", nowMs);
    std::string error;
    if (!line_.Open(error)) {
        // The line stays closed and vanished_ stays true, so a later return can try again.
        line_.Close();
        return Refuse("return", error, nowMs);
    }
    vanished_ = false;
    Acknowledge(
        "return",
        line_.SlavePath() + ", power on: " + DescribeSettings(synth_.Speech().CurrentSettings()),
        nowMs);
}

// --- Time -------------------------------------------------------------------

void FarEnd::ScheduleVanish(double vanishAtMs, std::optional<double> returnAfterMs) {
    // Each time is used once. Without returnAfterMs the line stays away until a return command.
    vanishAtMs_ = vanishAtMs;
    returnAfterMs_ = returnAfterMs;
}

void FarEnd::Advance(double nowMs) {
    if (vanishAtMs_ && nowMs >= *vanishAtMs_) {
        vanishAtMs_.reset();
        if (!vanished_) Vanish({}, nowMs);
        // Counted from when the vanish was carried out: due at 1000 but reached at 1003, with a
        // delay of 500, it sets the return for 1503. A line already gone by command still gets its
        // return.
        if (returnAfterMs_) returnAtMs_ = nowMs + *returnAfterMs_;
    }
    if (returnAtMs_ && nowMs >= *returnAtMs_) {
        // Cleared before the attempt, so a scheduled return that is refused is not tried again.
        returnAtMs_.reset();
        if (vanished_) Return({}, nowMs);
    }
    if (flicker_) AdvanceFlicker(nowMs);
    if (held_ && !WindowOpen() && nowMs >= nextReassertMs_) {
        line_.SuspendOutput();
        nextReassertMs_ = nowMs + kHoldReassertMs;
    }
    if (reading_ == Reading::kFilling && nowMs >= nextRefillMs_) Refill(nowMs);
}

// A held line's output is resumed for the window; an unread one is read, at
// the window's close, for what the window carried.
void FarEnd::AdvanceFlicker(double nowMs) {
    // Moves the window even when the line is not held, since ReadAllowance depends on it for an
    // unread line.
    const Flicker::Change change = flicker_->Advance(nowMs);
    if (!held_) return;
    if (change == Flicker::Change::kOpened) line_.ResumeOutput();
    if (change == Flicker::Change::kClosed) {
        line_.SuspendOutput();
        nextReassertMs_ = nowMs + kHoldReassertMs;
    }
}

void FarEnd::EndFlicker() {
    // Checked before the flicker is dropped, so a hold outlasts a flicker that ends with its
    // window open.
    if (WindowOpen() && held_) line_.SuspendOutput();
    flicker_.reset();
}

// Its conditions mirror those in Advance, and a timer added to one belongs in the other. With a
// hold due at 250 and a refill at 200 it gives 200; with nothing pending it gives no value.
std::optional<double> FarEnd::NextDeadlineMs() const {
    std::optional<double> next;
    auto consider = [&](double ms) { next = next ? std::min(*next, ms) : ms; };
    if (vanishAtMs_) consider(*vanishAtMs_);
    if (returnAtMs_) consider(*returnAtMs_);
    if (flicker_) consider(flicker_->NextChangeMs());
    if (held_ && !WindowOpen()) consider(nextReassertMs_);
    if (reading_ == Reading::kFilling) consider(nextRefillMs_);
    return next;
}

std::size_t FarEnd::ReadAllowance() const {
    if (vanished_) return 0;
    // A flicker overrides reading_, so even a held line that is otherwise read freely is limited
    // to the flicker's allowance.
    if (flicker_) return flicker_->Allowance();
    return reading_ == Reading::kFree ? kEveryByte : 0;
}

void FarEnd::Took(std::size_t count) {
    if (flicker_) flicker_->Take(count);
}

// --- Events -----------------------------------------------------------------

void FarEnd::Acknowledge(const std::string& change, const std::string& detail, double nowMs) {
    Event e = MakeEvent(EventKind::kLine, nowMs, change);
    e.detail = detail;
    onEvent_(e);
}

void FarEnd::Refuse(const std::string& change, const std::string& reason, double nowMs) {
    // A refusal is the same kind of event as a success, told apart by its detail: "line return
    // refused: the line is there".
    Acknowledge(change, "refused: " + reason, nowMs);
}

}  // namespace nivora::emulator

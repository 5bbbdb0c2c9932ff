/*
 * Plays a queue of texts, settings and marks against times the caller passes in. Enqueue appends,
 * Advance takes items until a text is still being spoken or the queue is empty, and Cancel and
 * Reset empty it early. They share the cursor, the time at which the next item begins: a finished
 * text moves it to its end, and idle time pulls it up to the clock. Callers should pass times that
 * do not go backwards.
 */
#include "speech_model.h"

#include <algorithm>
#include <array>

namespace nivora::emulator {
namespace {

constexpr std::array<int, kMaxSpeed + 1> kWordsPerMinute = {120, 151, 182, 213, 244,
                                                            276, 307, 338, 369, 400};
constexpr double kMsPerMinute = 60000.0;

int ClampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

int WordsPerMinute(int speed) {
    return kWordsPerMinute[static_cast<std::size_t>(ClampInt(speed, 0, kMaxSpeed))];
}

double SpeakingTimeMs(const std::string& text, int speed) {
    // Length is counted in bytes. Twelve bytes at speed 0 make 2 words, and 2 * 60000 / 120 gives
    // 1000 ms.
    const double words = static_cast<double>(text.size()) / kCharactersPerWord;
    return words * kMsPerMinute / WordsPerMinute(speed);
}

void SpeechModel::Enqueue(const std::vector<SpeechItem>& items, double nowMs) {
    if (Idle()) cursorMs_ = std::max(cursorMs_, nowMs);
    queue_.insert(queue_.end(), items.begin(), items.end());
}

std::vector<ReachedMark> SpeechModel::Advance(double nowMs) {
    std::vector<ReachedMark> reached;
    for (;;) {
        if (speaking_ && speaking_->endMs <= nowMs) FinishSpeaking();
        if (speaking_ || queue_.empty()) break;
        SpeechItem item = std::move(queue_.front());
        queue_.pop_front();
        if (item.kind == SpeechItem::Kind::kMark) {
            // The mark gets the cursor, the end of the text before it, and not nowMs, so a late
            // call still reports when speech got there.
            reached.push_back({item.value, cursorMs_});
        } else if (item.kind == SpeechItem::Kind::kText) {
            const double duration = instant_ ? 0.0 : SpeakingTimeMs(item.text, settings_.speed);
            // The utterance keeps its own copy of the settings, so a change queued behind this
            // text cannot alter it.
            speaking_ =
                Utterance{cursorMs_, cursorMs_ + duration, std::move(item.text), settings_, false};
        } else {
            Apply(item);
        }
    }
    // Idle speech catches up with the clock, so the next packet starts when it arrives.
    if (Idle()) cursorMs_ = std::max(cursorMs_, nowMs);
    return reached;
}

Dropped SpeechModel::Cancel(double nowMs) {
    Dropped dropped;
    for (const SpeechItem& item : queue_) {
        if (item.kind == SpeechItem::Kind::kText) ++dropped.pieces;
        if (item.kind == SpeechItem::Kind::kMark) ++dropped.marks;
    }
    queue_.clear();
    if (speaking_) {
        ++dropped.pieces;
        speaking_->endMs = std::max(speaking_->startMs, nowMs);
        speaking_->cut = true;
        FinishSpeaking();
    }
    cursorMs_ = std::max(cursorMs_, nowMs);
    return dropped;
}

Dropped SpeechModel::Reset(double nowMs) {
    const Dropped dropped = Cancel(nowMs);
    settings_ = Settings{};
    return dropped;
}

std::optional<double> SpeechModel::NextDeadlineMs() const {
    if (speaking_) return speaking_->endMs;
    // With no text running, whatever is queued is already due, at the cursor.
    if (!queue_.empty()) return cursorMs_;
    return std::nullopt;
}

std::vector<Utterance> SpeechModel::Utterances() const {
    std::vector<Utterance> all = spoken_;
    if (speaking_) all.push_back(*speaking_);
    return all;
}

void SpeechModel::Apply(const SpeechItem& item) {
    switch (item.kind) {
        case SpeechItem::Kind::kSpeed: settings_.speed = ClampInt(item.value, 0, kMaxSpeed); break;
        case SpeechItem::Kind::kPitch: settings_.pitch = ClampInt(item.value, 0, kMaxPitch); break;
        case SpeechItem::Kind::kVolume:
            settings_.volume = ClampInt(item.value, 0, kMaxVolume);
            break;
        case SpeechItem::Kind::kVoice:
            // A voice out of range leaves the current one in place, where the other settings are
            // clamped to their limits.
            if (item.value >= 0 && item.value < kVoiceCount) settings_.voice = item.value;
            break;
        case SpeechItem::Kind::kText:
        case SpeechItem::Kind::kMark: break;
    }
}

void SpeechModel::FinishSpeaking() {
    cursorMs_ = speaking_->endMs;
    spoken_.push_back(std::move(*speaking_));
    speaking_.reset();
}

}  // namespace nivora::emulator

#include "speech_model.h"

#include <algorithm>
#include <array>

namespace emulator {
namespace {

constexpr std::array<int, kMaxSpeed + 1> kWordsPerMinute = {120, 151, 182, 213, 244,
                                                            276, 307, 338, 369, 400};
constexpr double kMsPerMinute = 60000.0;

int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

int wordsPerMinute(int speed) {
    return kWordsPerMinute[static_cast<std::size_t>(clampInt(speed, 0, kMaxSpeed))];
}

double speakingTimeMs(const std::string& text, int speed) {
    const double words = static_cast<double>(text.size()) / kCharactersPerWord;
    return words * kMsPerMinute / wordsPerMinute(speed);
}

void SpeechModel::enqueue(const std::vector<SpeechItem>& items, double nowMs) {
    if (idle()) cursorMs_ = std::max(cursorMs_, nowMs);
    queue_.insert(queue_.end(), items.begin(), items.end());
}

std::vector<ReachedMark> SpeechModel::advance(double nowMs) {
    std::vector<ReachedMark> reached;
    for (;;) {
        if (speaking_ && speaking_->endMs <= nowMs) finishSpeaking();
        if (speaking_ || queue_.empty()) break;
        SpeechItem item = std::move(queue_.front());
        queue_.pop_front();
        if (item.kind == SpeechItem::Kind::Mark) {
            reached.push_back({item.value, cursorMs_});
        } else if (item.kind == SpeechItem::Kind::Text) {
            const double duration = instant_ ? 0.0 : speakingTimeMs(item.text, settings_.speed);
            speaking_ =
                Utterance{cursorMs_, cursorMs_ + duration, std::move(item.text), settings_, false};
        } else {
            apply(item);
        }
    }
    // Idle speech catches up with the clock, so the next packet starts when it arrives.
    if (idle()) cursorMs_ = std::max(cursorMs_, nowMs);
    return reached;
}

Dropped SpeechModel::cancel(double nowMs) {
    Dropped dropped;
    for (const SpeechItem& item : queue_) {
        if (item.kind == SpeechItem::Kind::Text) ++dropped.pieces;
        if (item.kind == SpeechItem::Kind::Mark) ++dropped.marks;
    }
    queue_.clear();
    if (speaking_) {
        ++dropped.pieces;
        speaking_->endMs = std::max(speaking_->startMs, nowMs);
        speaking_->cut = true;
        finishSpeaking();
    }
    cursorMs_ = std::max(cursorMs_, nowMs);
    return dropped;
}

Dropped SpeechModel::reset(double nowMs) {
    const Dropped dropped = cancel(nowMs);
    settings_ = Settings{};
    return dropped;
}

std::optional<double> SpeechModel::nextDeadlineMs() const {
    if (speaking_) return speaking_->endMs;
    if (!queue_.empty()) return cursorMs_;
    return std::nullopt;
}

std::vector<Utterance> SpeechModel::utterances() const {
    std::vector<Utterance> all = spoken_;
    if (speaking_) all.push_back(*speaking_);
    return all;
}

void SpeechModel::apply(const SpeechItem& item) {
    switch (item.kind) {
        case SpeechItem::Kind::Speed: settings_.speed = clampInt(item.value, 0, kMaxSpeed); break;
        case SpeechItem::Kind::Pitch: settings_.pitch = clampInt(item.value, 0, kMaxPitch); break;
        case SpeechItem::Kind::Volume:
            settings_.volume = clampInt(item.value, 0, kMaxVolume);
            break;
        case SpeechItem::Kind::Voice:
            if (item.value >= 0 && item.value < kVoiceCount) settings_.voice = item.value;
            break;
        case SpeechItem::Kind::Text:
        case SpeechItem::Kind::Mark: break;
    }
}

void SpeechModel::finishSpeaking() {
    cursorMs_ = speaking_->endMs;
    spoken_.push_back(std::move(*speaking_));
    speaking_.reset();
}

}  // namespace emulator

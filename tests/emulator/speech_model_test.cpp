// Speech against a made-up clock: how long text takes, when marks are reached,
// what a cancel throws away.
#include "speech_model.h"

#include <gtest/gtest.h>

namespace emulator {
namespace {

SpeechItem text(std::string t) { return {SpeechItem::Kind::Text, std::move(t), 0}; }
SpeechItem mark(int n) { return {SpeechItem::Kind::Mark, "", n}; }
SpeechItem speed(int v) { return {SpeechItem::Kind::Speed, "", v}; }

const std::string kOneWord(static_cast<std::size_t>(kCharactersPerWord), 'w');

std::vector<int> numbers(const std::vector<ReachedMark>& marks) {
    std::vector<int> out;
    for (const ReachedMark& m : marks) out.push_back(m.number);
    return out;
}

TEST(EmulatorSpeechTiming, RateRunsFrom120To400WordsPerMinuteAndFallsWithEveryStep) {
    const std::string tenWords(10 * kOneWord.size(), 'w');
    EXPECT_DOUBLE_EQ(speakingTimeMs(tenWords, 0), 5000.0);  // 10 words at 120 wpm
    EXPECT_DOUBLE_EQ(speakingTimeMs(tenWords, 9), 1500.0);  // 10 words at 400 wpm
    for (int s = 1; s <= kMaxSpeed; ++s)
        EXPECT_LT(speakingTimeMs(tenWords, s), speakingTimeMs(tenWords, s - 1)) << "speed " << s;
    EXPECT_EQ(speakingTimeMs("", 5), 0.0);
}

TEST(EmulatorSpeechModel, ReachesEachMarkWhenTheTextBeforeItHasBeenSpoken) {
    SpeechModel model;
    const double word = speakingTimeMs(kOneWord, kDefaultSpeed);
    model.enqueue({text(kOneWord), mark(1), text(kOneWord + kOneWord), mark(2), mark(3)}, 100);

    EXPECT_TRUE(model.advance(100 + word - 1).empty());
    const auto first = model.advance(100 + word);
    ASSERT_EQ(numbers(first), std::vector<int>{1});
    EXPECT_DOUBLE_EQ(first[0].atMs, 100 + word);

    EXPECT_TRUE(model.advance(100 + 3 * word - 1).empty());
    EXPECT_EQ(numbers(model.advance(100 + 3 * word)), (std::vector<int>{2, 3}));
    EXPECT_TRUE(model.idle());
    EXPECT_FALSE(model.nextDeadlineMs());
}

TEST(EmulatorSpeechModel, APacketQueuedWhileSpeakingWaitsForTheOneBefore) {
    SpeechModel model;
    const double word = speakingTimeMs(kOneWord, kDefaultSpeed);
    model.enqueue({text(kOneWord)}, 0);
    model.advance(word / 2);
    model.enqueue({text(kOneWord), mark(7)}, word / 2);
    EXPECT_TRUE(model.advance(2 * word - 1).empty());
    // Late polling does not lose time: the mark is reached at the speech time it was due.
    const auto late = model.advance(10 * word);
    ASSERT_EQ(numbers(late), std::vector<int>{7});
    EXPECT_DOUBLE_EQ(late[0].atMs, 2 * word);
}

TEST(EmulatorSpeechModel, SpeechAfterSilenceStartsWhenItArrives) {
    SpeechModel model;
    model.enqueue({text(kOneWord)}, 0);
    model.advance(60000);
    model.enqueue({text(kOneWord)}, 60000);
    model.advance(60000);
    const auto spoken = model.utterances();
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_DOUBLE_EQ(spoken[1].startMs, 60000);
}

TEST(EmulatorSpeechModel, SpeedTakesEffectForTheTextAfterIt) {
    SpeechModel model;
    model.enqueue({text(kOneWord), speed(9), text(kOneWord), speed(0), text(kOneWord)}, 0);
    model.advance(1e6);
    const auto spoken = model.utterances();
    ASSERT_EQ(spoken.size(), 3u);
    const int speeds[] = {kDefaultSpeed, 9, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(spoken[i].settings.speed, speeds[i]);
        EXPECT_DOUBLE_EQ(spoken[i].endMs - spoken[i].startMs, speakingTimeMs(kOneWord, speeds[i]));
    }
}

TEST(EmulatorSpeechModel, CancelCutsTheSpeechAndDropsEveryPendingMark) {
    SpeechModel model;
    model.enqueue({text(kOneWord), mark(1), text(kOneWord), mark(2)}, 0);
    model.advance(10);
    const Dropped dropped = model.cancel(10);
    EXPECT_EQ(dropped.pieces, 2);
    EXPECT_EQ(dropped.marks, 2);
    EXPECT_TRUE(model.idle());
    EXPECT_TRUE(model.advance(1e6).empty());

    const auto spoken = model.utterances();
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_TRUE(spoken[0].cut);
    EXPECT_DOUBLE_EQ(spoken[0].endMs, 10);

    // Speech after the cancel runs as normal and keeps the speed that was set.
    model.enqueue({text(kOneWord), mark(5)}, 1e6);
    EXPECT_EQ(numbers(model.advance(2e6)), std::vector<int>{5});
}

TEST(EmulatorSpeechModel, ResetAlsoRestoresThePowerUpSettings) {
    SpeechModel model;
    model.enqueue({speed(2), {SpeechItem::Kind::Voice, "", 3}, {SpeechItem::Kind::Pitch, "", 80}},
                  0);
    model.advance(0);
    ASSERT_EQ(model.settings().voice, 3);
    model.reset(1);
    EXPECT_EQ(model.settings().speed, kDefaultSpeed);
    EXPECT_EQ(model.settings().pitch, kDefaultPitch);
    EXPECT_EQ(model.settings().voice, kDefaultVoice);
}

TEST(EmulatorSpeechModel, InstantSpeechReachesEveryMarkAtOnce) {
    SpeechModel model(/*instant=*/true);
    model.enqueue({text("a long piece of text"), mark(1), text("more"), mark(2)}, 5);
    EXPECT_EQ(numbers(model.advance(5)), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace emulator

// Speech against a made-up clock: how long text takes, when marks are reached,
// what a cancel throws away.
#include "speech_model.h"

#include <gtest/gtest.h>

namespace nivora::emulator {
namespace {

// The three helpers fill the same struct: text uses the string and leaves the number at 0, while
// marks and settings use the number and leave the string empty.
SpeechItem Text(std::string t) { return {SpeechItem::Kind::kText, std::move(t), 0}; }
SpeechItem Mark(int n) { return {SpeechItem::Kind::kMark, "", n}; }
SpeechItem Speed(int v) { return {SpeechItem::Kind::kSpeed, "", v}; }

// Exactly one word by the model's own count, so the tests can reckon in whole word times.
const std::string kOneWord(static_cast<std::size_t>(kCharactersPerWord), 'w');

std::vector<int> Numbers(const std::vector<ReachedMark>& marks) {
    std::vector<int> out;
    for (const ReachedMark& m : marks) out.push_back(m.number);
    return out;
}

TEST(EmulatorSpeechTiming, RateRunsFrom120To400WordsPerMinuteAndFallsWithEveryStep) {
    const std::string tenWords(10 * kOneWord.size(), 'w');
    // Ten words at 120 a minute take 10 * 60000 / 120 = 5000 ms; at 400 a minute they take 1500
    // ms.
    EXPECT_DOUBLE_EQ(SpeakingTimeMs(tenWords, 0), 5000.0);  // 10 words at 120 wpm
    EXPECT_DOUBLE_EQ(SpeakingTimeMs(tenWords, 9), 1500.0);  // 10 words at 400 wpm
    for (int s = 1; s <= kMaxSpeed; ++s)
        EXPECT_LT(SpeakingTimeMs(tenWords, s), SpeakingTimeMs(tenWords, s - 1)) << "speed " << s;
    // Empty text takes no time, so it cannot delay a mark behind it.
    EXPECT_EQ(SpeakingTimeMs("", 5), 0.0);
}

TEST(EmulatorSpeechModel, ReachesEachMarkWhenTheTextBeforeItHasBeenSpoken) {
    SpeechModel model;
    const double word = SpeakingTimeMs(kOneWord, kDefaultSpeed);
    model.Enqueue({Text(kOneWord), Mark(1), Text(kOneWord + kOneWord), Mark(2), Mark(3)}, 100);

    // One millisecond early nothing is reached; at the exact time the mark is. This fixes the
    // boundary as inclusive.
    EXPECT_TRUE(model.Advance(100 + word - 1).empty());
    const auto first = model.Advance(100 + word);
    ASSERT_EQ(Numbers(first), std::vector<int>{1});
    EXPECT_DOUBLE_EQ(first[0].atMs, 100 + word);

    EXPECT_TRUE(model.Advance(100 + 3 * word - 1).empty());
    // Mark 3 has no text before it, so it falls due together with mark 2, three word times after
    // the start, and keeps its place in the order.
    EXPECT_EQ(Numbers(model.Advance(100 + 3 * word)), (std::vector<int>{2, 3}));
    EXPECT_TRUE(model.Idle());
    EXPECT_FALSE(model.NextDeadlineMs());
}

TEST(EmulatorSpeechModel, APacketQueuedWhileSpeakingWaitsForTheOneBefore) {
    SpeechModel model;
    const double word = SpeakingTimeMs(kOneWord, kDefaultSpeed);
    model.Enqueue({Text(kOneWord)}, 0);
    model.Advance(word / 2);
    // Queued at half a word, but the first text runs until one word time, so this one ends at two.
    model.Enqueue({Text(kOneWord), Mark(7)}, word / 2);
    EXPECT_TRUE(model.Advance(2 * word - 1).empty());
    // Late polling does not lose time: the mark is reached at the speech time it was due.
    const auto late = model.Advance(10 * word);
    ASSERT_EQ(Numbers(late), std::vector<int>{7});
    EXPECT_DOUBLE_EQ(late[0].atMs, 2 * word);
}

TEST(EmulatorSpeechModel, SpeechAfterSilenceStartsWhenItArrives) {
    SpeechModel model;
    model.Enqueue({Text(kOneWord)}, 0);
    // Finishes the first text long before the second arrives, leaving the model silent in between.
    model.Advance(60000);
    model.Enqueue({Text(kOneWord)}, 60000);
    // No time passes, yet this call is what begins the new text, so that it appears among the
    // utterances.
    model.Advance(60000);
    const auto spoken = model.Utterances();
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_DOUBLE_EQ(spoken[1].startMs, 60000);
}

TEST(EmulatorSpeechModel, SpeedTakesEffectForTheTextAfterIt) {
    SpeechModel model;
    model.Enqueue({Text(kOneWord), Speed(9), Text(kOneWord), Speed(0), Text(kOneWord)}, 0);
    model.Advance(1e6);
    const auto spoken = model.Utterances();
    ASSERT_EQ(spoken.size(), 3u);
    // The first text was queued before any speed item, so it keeps the default. Each utterance
    // records the settings in force when it was spoken.
    const int speeds[] = {kDefaultSpeed, 9, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(spoken[i].settings.speed, speeds[i]);
        EXPECT_DOUBLE_EQ(spoken[i].endMs - spoken[i].startMs, SpeakingTimeMs(kOneWord, speeds[i]));
    }
}

TEST(EmulatorSpeechModel, CancelCutsTheSpeechAndDropsEveryPendingMark) {
    SpeechModel model;
    model.Enqueue({Text(kOneWord), Mark(1), Text(kOneWord), Mark(2)}, 0);
    model.Advance(10);
    const Dropped dropped = model.Cancel(10);
    // The count includes the piece being spoken as well as the one still waiting.
    EXPECT_EQ(dropped.pieces, 2);
    EXPECT_EQ(dropped.marks, 2);
    EXPECT_TRUE(model.Idle());
    EXPECT_TRUE(model.Advance(1e6).empty());

    const auto spoken = model.Utterances();
    // The second text never began, so it leaves no utterance. The first is kept, marked as cut and
    // ending at the time of the cancel.
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_TRUE(spoken[0].cut);
    EXPECT_DOUBLE_EQ(spoken[0].endMs, 10);

    // Speech after the cancel runs as normal and keeps the speed that was set.
    model.Enqueue({Text(kOneWord), Mark(5)}, 1e6);
    EXPECT_EQ(Numbers(model.Advance(2e6)), std::vector<int>{5});
}

TEST(EmulatorSpeechModel, ResetAlsoRestoresThePowerUpSettings) {
    SpeechModel model;
    model.Enqueue({Speed(2), {SpeechItem::Kind::kVoice, "", 3}, {SpeechItem::Kind::kPitch, "", 80}},
                  0);
    // Settings take effect as the queue is played, not when they are queued. The check on the
    // voice below proves there is something for Reset to undo.
    model.Advance(0);
    ASSERT_EQ(model.CurrentSettings().voice, 3);
    model.Reset(1);
    EXPECT_EQ(model.CurrentSettings().speed, kDefaultSpeed);
    EXPECT_EQ(model.CurrentSettings().pitch, kDefaultPitch);
    EXPECT_EQ(model.CurrentSettings().voice, kDefaultVoice);
}

TEST(EmulatorSpeechModel, InstantSpeechReachesEveryMarkAtOnce) {
    SpeechModel model(/*instant=*/true);
    model.Enqueue({Text("a long piece of text"), Mark(1), Text("more"), Mark(2)}, 5);
    // Both marks are due at the arrival time itself, because text takes no time in this mode.
    EXPECT_EQ(Numbers(model.Advance(5)), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace nivora::emulator

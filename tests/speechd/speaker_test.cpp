// The speaking loop against a scripted driver: marks in order, the end mark,
// stops and pauses, a device that stops answering, and a driver call that
// does not come back.
#include "speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "scripted_driver.h"

namespace nivora::speechd {
namespace {

using testing::RecordedEvents;
using testing::ScriptedDriver;
using namespace std::chrono_literals;

// Every wait for something that should happen is bounded by this.
constexpr Milliseconds kPatience{10000};

const DeviceSettings kPaul{"Paul", 6, 50, 6};

Message MessageOf(const std::string& ssml, DeviceSettings settings = kPaul) {
    return {PlanPieces(SpokenItemsOfSsml(ssml)), std::move(settings)};
}

std::string MarkEvent(const std::string& name) { return "700-" + name + "|700 INDEX MARK"; }

// Keeps the scripted device as the module keeps the real one: opens it when
// it is not open or when asked to, and notes each message given up, with the
// driver's calls so far at that moment.
class ScriptedCare final : public DeviceCare {
public:
    explicit ScriptedCare(ScriptedDriver& driver) : driver_(driver) {}

    Readiness BeforeMessage(Driver& driver, bool reopen) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++looks_;
        looked_.notify_all();
        looked_.wait(lock, [this] { return !held_; });
        if (open_ && !reopen) return Readiness::kReady;
        ++opens_;
        open_ = driver.Open("again");
        return open_ ? Readiness::kReopened : Readiness::kAbsent;
    }
    void MarkOverdue(Driver&, Milliseconds) override {
        std::lock_guard<std::mutex> hold(mutex_);
        overdue_.push_back(driver_.Calls().size());
    }

    void SetOpen(bool open) {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = open;
    }
    // While held, a look at the device does not come back, as an Open that
    // does not return.
    void Hold(bool held) {
        std::lock_guard<std::mutex> hold(mutex_);
        held_ = held;
        looked_.notify_all();
    }
    bool WaitForLooks(int count, Milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return looked_.wait_for(lock, timeout, [&] { return looks_ >= count; });
    }
    int Opens() {
        std::lock_guard<std::mutex> hold(mutex_);
        return opens_;
    }
    // For each message given up, how many driver calls had been made then.
    std::vector<std::size_t> Overdue() {
        std::lock_guard<std::mutex> hold(mutex_);
        return overdue_;
    }

private:
    ScriptedDriver& driver_;
    std::mutex mutex_;
    std::condition_variable looked_;
    bool open_ = true;
    bool held_ = false;
    int looks_ = 0;
    int opens_ = 0;
    std::vector<std::size_t> overdue_;
};

class SpeakerTest : public ::testing::Test {
protected:
    // Quick enough for a test, with a margin that a loaded machine does not
    // use up while the device answers.
    static SpeakerTimings Timings(Milliseconds margin) {
        SpeakerTimings timings;
        timings.pollInterval = 1ms;
        timings.perCharacter = 1ms;
        timings.progressMargin = margin;
        timings.stopAnswer = 100ms;
        timings.watchInterval = 5ms;
        return timings;
    }

    void Start(Milliseconds margin = 5000ms) {
        speaker_ = std::make_unique<Speaker>(lock_, events_, Timings(margin), care_);
    }

    bool CallsInclude(const std::string& call) {
        const auto calls = driver_.Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    ScriptedDriver driver_;
    DriverLock lock_{driver_};
    RecordedEvents events_;
    ScriptedCare care_{driver_};
    std::unique_ptr<Speaker> speaker_;  // last: it stops before the rest goes
};

TEST_F(SpeakerTest, MarksComeBackInOrderAndTheEndMarkEndsTheMessage) {
    Start();
    speaker_->Speak(
        MessageOf(R"(<speak>One.<mark name="a"/> Two.<mark name="b"/> Three.</speak>)"));
    ASSERT_TRUE(events_.WaitFor("702 END", kPatience));
    EXPECT_EQ(events_.All(),
              (std::vector<std::string>{"701 BEGIN", MarkEvent("a"), MarkEvent("b"), "702 END"}));
    // Settings first; each piece closed by its mark; the end mark behind a flush.
    EXPECT_EQ(driver_.Spoken(),
              (std::vector<std::string>{"<voice Paul><s6><p50><v6>One.<i0><flush>",
                                        "Two.<i1><flush>", "Three.<flush><i2><flush>"}));
}

TEST_F(SpeakerTest, MoreMarksThanTheRingHoldsAllComeBackByNameWhileFewAreHeldAtOnce) {
    driver_.ReportWidened(true);  // 0..99 widened past 99, as the driver does
    Start();
    std::string ssml = "<speak>";
    std::vector<std::string> expected = {"701 BEGIN"};
    for (int i = 0; i < 250; ++i) {
        ssml += "w" + std::to_string(i) + R"(<mark name="m)" + std::to_string(i) + R"("/>)";
        expected.push_back(MarkEvent("m" + std::to_string(i)));
    }
    expected.push_back("702 END");
    speaker_->Speak(MessageOf(ssml + "</speak>"));
    ASSERT_TRUE(events_.WaitFor("702 END", kPatience));
    EXPECT_EQ(events_.All(), expected);
    // The pieces with text the window allows, and the end mark behind them.
    EXPECT_LE(driver_.MostMarksHeld(), SpeakerTimings{}.piecesAhead + 1);
}

TEST_F(SpeakerTest, MarksWithoutTextBetweenThemGoAlongButNeverFillTheRing) {
    driver_.ReportWidened(true);
    Start();
    std::string ssml = "<speak>Words first.";
    std::vector<std::string> expected = {"701 BEGIN"};
    for (int i = 0; i < 150; ++i) {
        ssml += R"(<mark name="m)" + std::to_string(i) + R"("/>)";
        expected.push_back(MarkEvent("m" + std::to_string(i)));
    }
    expected.push_back("702 END");
    speaker_->Speak(MessageOf(ssml + "</speak>"));
    ASSERT_TRUE(events_.WaitFor("702 END", kPatience));
    EXPECT_EQ(events_.All(), expected);
    EXPECT_LT(driver_.MostMarksHeld(), std::size_t{MarkRing::kSize});
}

TEST_F(SpeakerTest, StopSilencesTheDeviceThenAnswersAndHandsOverNothingMore) {
    driver_.SetDevice(ScriptedDriver::Device::kSilent);
    Start();
    speaker_->Speak(
        MessageOf(R"(<speak>One.<mark name="a"/> Two.<mark name="b"/> Three. Four.</speak>)"));
    ASSERT_TRUE(driver_.WaitUntilSpoken(2, kPatience));
    speaker_->Stop();
    ASSERT_TRUE(events_.WaitFor("703 STOP", kPatience));
    const auto calls = driver_.Calls();
    const auto stop = std::find(calls.begin(), calls.end(), "StopSpeech");
    ASSERT_NE(stop, calls.end()) << "703 went out before the device was silenced";
    EXPECT_TRUE(std::none_of(stop, calls.end(),
                             [](const std::string& c) { return c.rfind("Speak ", 0) == 0; }));
    EXPECT_EQ(events_.All(), (std::vector<std::string>{"701 BEGIN", "703 STOP"}));
}

TEST_F(SpeakerTest, StopIsAnsweredWhileADriverCallHangsAndCarriedOutWhenItReturns) {
    driver_.CloseGate();
    Start();
    speaker_->Speak(MessageOf("<speak>This piece never finishes going out.</speak>"));
    ASSERT_TRUE(driver_.WaitUntilBlocked(kPatience));
    speaker_->Stop();
    ASSERT_TRUE(events_.WaitFor("703 STOP", kPatience));
    EXPECT_FALSE(CallsInclude("StopSpeech"));  // still stuck in Speak
    driver_.OpenGate();
    speaker_->Shutdown(kPatience);
    EXPECT_TRUE(CallsInclude("StopSpeech"));
    EXPECT_EQ(events_.All(), (std::vector<std::string>{"701 BEGIN", "703 STOP"}));
}

TEST_F(SpeakerTest, ShutdownGivesUpWaitingForADriverCallThatHangs) {
    driver_.CloseGate();
    Start();
    speaker_->Speak(MessageOf("<speak>Stuck.</speak>"));
    ASSERT_TRUE(driver_.WaitUntilBlocked(kPatience));
    const auto start = Clock::now();
    EXPECT_FALSE(speaker_->Shutdown(200ms));  // QUIT is answered all the same
    EXPECT_LT(Clock::now() - start, kPatience);
    driver_.OpenGate();  // lets the worker end, so the test can
    EXPECT_TRUE(speaker_->Shutdown(kPatience));
    EXPECT_TRUE(CallsInclude("StopSpeech"));  // the device is silenced on the way out
}

TEST_F(SpeakerTest, ADeviceThatNeverAnswersEndsTheMessageSaysSoAndIsOpenedAgainForTheNext) {
    driver_.SetDevice(ScriptedDriver::Device::kSilent);
    Start(200ms);
    speaker_->Speak(MessageOf("<speak>Nobody hears this.</speak>"));
    ASSERT_TRUE(events_.WaitFor("703 STOP", kPatience));
    EXPECT_EQ(care_.Opens(), 0);

    driver_.SetDevice(ScriptedDriver::Device::kEchoes);
    speaker_->Speak(MessageOf("<speak>Back again.</speak>"));
    ASSERT_TRUE(events_.WaitFor("702 END", kPatience));
    EXPECT_EQ(care_.Opens(), 1);
    // The device came back with its defaults: every setting goes again.
    EXPECT_EQ(driver_.Spoken().back(), "<voice Paul><s6><p50><v6>Back again.<flush><i1><flush>");
    // Told once, with the line as the mark failed to come: before the stop.
    const std::vector<std::size_t> overdue = care_.Overdue();
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(driver_.Calls().at(overdue[0]), "StopSpeech");
}

TEST_F(SpeakerTest, ADeviceThatCannotBeOpenedAgainEndsEachMessageAtOnce) {
    driver_.SetDevice(ScriptedDriver::Device::kSilent);
    Start(200ms);
    speaker_->Speak(MessageOf("<speak>Lost.</speak>"));
    ASSERT_TRUE(events_.WaitFor("703 STOP", kPatience));
    const std::size_t spokenBefore = driver_.Spoken().size();
    driver_.FailOpen(true);
    speaker_->Speak(MessageOf("<speak>Also lost.</speak>"));
    ASSERT_TRUE(events_.WaitFor("703 STOP", kPatience, 2));
    speaker_->Shutdown(kPatience);
    EXPECT_TRUE(CallsInclude("Open again"));
    EXPECT_EQ(events_.All(),
              (std::vector<std::string>{"701 BEGIN", "703 STOP", "701 BEGIN", "703 STOP"}));
    EXPECT_EQ(driver_.Spoken().size(), spokenBefore);  // nothing handed to a closed device
}

// A port that was never open: each message tries it, ends at once while it
// will not open, and is spoken once it does, from the device's defaults.
// Nothing of a message is made before the device was looked at.
TEST_F(SpeakerTest, ADeviceNotThereEndsEachMessageAtOnceAndSpeaksOnceItOpens) {
    care_.SetOpen(false);
    driver_.FailOpen(true);
    Start();
    std::atomic<int> made{0};
    auto message = [&](const std::string& ssml) {
        return [&made, ssml] {
            ++made;
            return MessageOf(ssml);
        };
    };
    speaker_->Speak(message("<speak>Not there.</speak>"));
    ASSERT_TRUE(events_.WaitFor("703 STOP", kPatience));
    speaker_->Speak(message("<speak>Still not.</speak>"));
    ASSERT_TRUE(events_.WaitFor("703 STOP", kPatience, 2));
    EXPECT_TRUE(driver_.Spoken().empty());

    driver_.FailOpen(false);
    speaker_->Speak(message("<speak>Now it is.</speak>"));
    ASSERT_TRUE(events_.WaitFor("702 END", kPatience));
    EXPECT_EQ(driver_.Spoken(),
              (std::vector<std::string>{"<voice Paul><s6><p50><v6>Now it is.<flush><i0><flush>"}));
    EXPECT_EQ(care_.Opens(), 3);
    EXPECT_EQ(events_.All(), (std::vector<std::string>{"701 BEGIN", "703 STOP", "701 BEGIN",
                                                       "703 STOP", "701 BEGIN", "702 END"}));
    speaker_->Shutdown(kPatience);
    EXPECT_EQ(made.load(), 1);  // the messages that found no device were never made
}

// Opening the device may not come back (a driver stuck in Open): the
// message ends all the same, and nothing of it is made meanwhile.
TEST_F(SpeakerTest, AMessageWhoseDeviceDoesNotOpenInTimeEndsAndIsNeverMade) {
    Start(200ms);
    care_.Hold(true);
    std::atomic<bool> made{false};
    speaker_->Speak([&made] {
        made = true;
        return MessageOf("<speak>Waits for the device.</speak>");
    });
    ASSERT_TRUE(care_.WaitForLooks(1, kPatience));
    ASSERT_TRUE(events_.WaitFor("703 STOP", kPatience));
    care_.Hold(false);
    // The worker comes back from it and takes the next message.
    speaker_->Speak(MessageOf("<speak>Next.</speak>"));
    ASSERT_TRUE(driver_.WaitUntilSpoken(1, kPatience));
    speaker_->Shutdown(kPatience);
    EXPECT_EQ(driver_.Spoken(),
              (std::vector<std::string>{"<voice Paul><s6><p50><v6>Next.<flush><i0><flush>"}));
    EXPECT_FALSE(made.load());
}

TEST_F(SpeakerTest, PauseTakesEffectAtTheNextMarkAndReportsItFirst) {
    driver_.SetDevice(ScriptedDriver::Device::kSilent);
    Start();
    const std::size_t window = SpeakerTimings{}.piecesAhead;
    speaker_->Speak(MessageOf(R"(<speak>One.<mark name="a"/> Two.<mark name="b"/> )"
                              R"(Three.<mark name="c"/> Four.<mark name="d"/> Five.</speak>)"));
    ASSERT_TRUE(driver_.WaitUntilSpoken(window, kPatience));
    speaker_->Pause();
    driver_.SetDevice(ScriptedDriver::Device::kEchoes);
    ASSERT_TRUE(events_.WaitFor("704 PAUSE", kPatience));
    speaker_->Shutdown(kPatience);
    EXPECT_EQ(events_.All(), (std::vector<std::string>{"701 BEGIN", MarkEvent("a"), "704 PAUSE"}));
    EXPECT_EQ(driver_.Spoken().size(), window);  // nothing handed over after the pause
}

TEST_F(SpeakerTest, ANewMessageReplacesOneStillSpeakingWithoutEventsForTheOld) {
    driver_.SetDevice(ScriptedDriver::Device::kSilent);
    Start();
    speaker_->Speak(MessageOf(R"(<speak>Old.<mark name="old"/> Older.</speak>)"));
    ASSERT_TRUE(driver_.WaitUntilSpoken(1, kPatience));
    speaker_->Speak(MessageOf(R"(<speak>New.<mark name="new"/> Newer.</speak>)"));
    driver_.SetDevice(ScriptedDriver::Device::kEchoes);
    ASSERT_TRUE(events_.WaitFor("702 END", kPatience));
    EXPECT_EQ(events_.All(),
              (std::vector<std::string>{"701 BEGIN", "701 BEGIN", MarkEvent("new"), "702 END"}));
    EXPECT_TRUE(CallsInclude("StopSpeech"));
}

TEST_F(SpeakerTest, SettingsGoToTheDeviceOnceAndThenOnlyWhenTheyChange) {
    Start();
    const std::vector<std::pair<DeviceSettings, std::string>> cases = {
        {kPaul, "<voice Paul><s6><p50><v6>"},
        {kPaul, ""},
        {{"Paul", 8, 50, 6}, "<s8>"},
        {{"Paul", 8, 40, 3}, "<p40><v3>"},
        {{"VADER", 8, 40, 3}, "<voice VADER><s8><p40><v3>"},  // a new voice: all again
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        speaker_->Speak(MessageOf("<speak>x</speak>", cases[i].first));
        ASSERT_TRUE(events_.WaitFor("702 END", kPatience, i + 1));
        EXPECT_EQ(driver_.Spoken()[i],
                  cases[i].second + "x<flush><i" + std::to_string(i) + "><flush>")
            << "message " << i;
    }
}

TEST_F(SpeakerTest, ACapitalsPitchMarksBecomeTheDriversPitchCommands) {
    Start();
    const DeviceSettings settings{"Paul", 6, 50, 6, 90};
    speaker_->Speak(Message{
        {{std::string("a ") + kRaisePitch + "B" + kRestorePitch + " c", std::nullopt, true}},
        settings});
    ASSERT_TRUE(events_.WaitFor("702 END", kPatience));
    EXPECT_EQ(
        driver_.Spoken(),
        (std::vector<std::string>{"<voice Paul><s6><p50><v6>a <p90>B<p50> c<flush><i0><flush>"}));
}

// A stop may drop the command that brings the pitch back after a capital,
// and the driver would drop a repeat of the pitch it sent last: the next
// message goes to the capital's pitch and back before it says anything.
TEST_F(SpeakerTest, AfterAStopAtACapitalThePitchIsBroughtBackFirst) {
    driver_.SetDevice(ScriptedDriver::Device::kSilent);
    Start();
    const DeviceSettings settings{"Paul", 6, 50, 6, 90};
    const std::string capital = std::string(1, kRaisePitch) + "B" + kRestorePitch;
    speaker_->Speak(Message{{{capital, std::nullopt, true}}, settings});
    ASSERT_TRUE(driver_.WaitUntilSpoken(1, kPatience));
    speaker_->Stop();
    ASSERT_TRUE(events_.WaitFor("703 STOP", kPatience));
    driver_.SetDevice(ScriptedDriver::Device::kEchoes);
    speaker_->Speak(MessageOf("<speak>x</speak>", settings));
    ASSERT_TRUE(events_.WaitFor("702 END", kPatience));
    speaker_->Speak(MessageOf("<speak>y</speak>", settings));
    ASSERT_TRUE(events_.WaitFor("702 END", kPatience, 2));
    EXPECT_EQ(driver_.Spoken(),
              (std::vector<std::string>{"<voice Paul><s6><p50><v6><p90>B<p50><flush><i0><flush>",
                                        "<p90><p50>x<flush><i1><flush>", "y<flush><i2><flush>"}));
}

// A message is prepared off the protocol's thread: a stop while it is being
// made is answered at once, and what it made never reaches the driver.
TEST_F(SpeakerTest, AStopWhileTheMessageIsMadeEndsItAndNothingIsHandedOver) {
    Start();
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    speaker_->Speak([&gate] {
        std::lock_guard<std::mutex> wait(gate);
        return MessageOf("<speak>Made too late.</speak>");
    });
    ASSERT_TRUE(events_.WaitFor("701 BEGIN", kPatience));
    speaker_->Stop();
    ASSERT_TRUE(events_.WaitFor("703 STOP", kPatience));
    closed.unlock();
    speaker_->Speak(MessageOf("<speak>Next.</speak>"));
    ASSERT_TRUE(events_.WaitFor("702 END", kPatience));
    EXPECT_EQ(driver_.Spoken(),
              (std::vector<std::string>{"<voice Paul><s6><p50><v6>Next.<flush><i0><flush>"}));
    EXPECT_EQ(events_.All(),
              (std::vector<std::string>{"701 BEGIN", "703 STOP", "701 BEGIN", "702 END"}));
}

TEST_F(SpeakerTest, StopAndPauseWithNothingSpeakingSendNoEvent) {
    Start();
    speaker_->Stop();
    speaker_->Pause();
    speaker_->Shutdown(kPatience);
    EXPECT_TRUE(events_.All().empty());
    EXPECT_FALSE(CallsInclude("StopSpeech"));
}

}  // namespace
}  // namespace nivora::speechd

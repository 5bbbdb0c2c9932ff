// Index marks coming back from the device: widening past 99, polls that find
// nothing, the callback's registration, the reset armed by StopSpeech, and
// NotifyHost.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/fresh_port.h"

namespace nivora {
namespace {

using fake::CallKind;
using test::OpenOnFreshPort;

// Feeds mark bytes to the fake port and checks the indexes the driver's callback receives.
// PollMarks queues a byte and polls once, PollIndex widens it to mark + 100 * indexWraps in 16
// bits, and RecordReport stores the result for ReportedIndexes to return. A mark lower than
// lastIndex raises indexWraps by one. These counters and the pending reset are globals that Open
// clears, so tests preset them only after opening the port.
constexpr std::uint32_t kUserData = 0xC0FFEE;

// What the host's callback saw, as (user data, index) pairs.
std::vector<std::pair<std::uint32_t, std::uint32_t>> reports;
// Handed back by RecordReport; only the NotifyHost test makes it nonzero, to see it come through.
std::int32_t callbackAnswer = 0;
bool stopInsideCallback = false;

std::int32_t RecordReport(std::uint32_t userData, std::uint32_t index) {
    reports.emplace_back(userData, index);
    // Runs after the report is stored, and re-enters the driver while its poll is still under way.
    if (stopInsideCallback) static_cast<void>(activeInterface->StopSpeech());
    return callbackAnswer;
}

std::vector<std::uint32_t> ReportedIndexes() {
    std::vector<std::uint32_t> indexes;
    for (const auto& report : reports) {
        // Checked for each report, so a test that registers other user data has to look at reports
        // itself.
        EXPECT_EQ(report.first, kUserData);
        indexes.push_back(report.second);
    }
    return indexes;
}

// Polls once for every mark, each mark queued just before its poll.
void PollMarks(const std::vector<int>& marks) {
    for (int mark : marks) {
        fake::port.readQueue.push_back(mark);
        EXPECT_EQ(activeInterface->PollIndex(), 0);
    }
}

// The callback's record belongs to this file, so its tests start it afresh.
class HostCallbackTest : public testing::Test {
protected:
    void SetUp() override {
        reports.clear();
        callbackAnswer = 0;
        stopInsideCallback = false;
    }
};

class IndexMarkTest : public HostCallbackTest {
protected:
    void SetUp() override {
        HostCallbackTest::SetUp();
        OpenOnFreshPort();
        ASSERT_EQ(activeInterface->SetIndexCallback(RecordReport, kUserData), 0);
    }
};

struct MarkCase {
    const char* name;
    // Presets the drop count, so that the 16-bit limits are reached without hundreds of drops.
    std::uint16_t startWraps;
    std::vector<int> marks;
    std::vector<std::uint32_t> reported;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class MarkSequence : public IndexMarkTest, public testing::WithParamInterface<MarkCase> {};

TEST_P(MarkSequence, IsWidenedByCountingDrops) {
    const MarkCase& c = GetParam();
    indexWraps = c.startWraps;
    PollMarks(c.marks);
    EXPECT_EQ(ReportedIndexes(), c.reported);
}

// With 90, 10, 5 the count goes 0, 1, 2, giving 90, 110 and 205. At 655 drops, 35 gives 65535 and
// 36 wraps to 0. At 65535 drops, 50 gives 65486, and the drop to 10 turns the count to 0, so plain
// 10 is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkSequence,
    testing::Values(MarkCase{"Rising", 0, {5, 17, 42}, {5, 17, 42}},
                    MarkCase{"PastAHundred", 0, {98, 99, 0, 1}, {98, 99, 100, 101}},
                    MarkCase{"EqualMarkIsNoDrop", 0, {50, 50}, {50, 50}},
                    MarkCase{"EveryDropCountsOne", 0, {90, 10, 5}, {90, 110, 205}},
                    MarkCase{"WidenedValueWrapsAt65536", 655, {35, 36}, {65535, 0}},
                    MarkCase{
                        "DropCountWrapsToo", 65535, {50, 10}, {(50 + 100u * 65535) % 65536, 10}}),
    [](const testing::TestParamInfo<MarkCase>& info) { return info.param.name; });

TEST_F(IndexMarkTest, APollThatReadsNoMarkChangesNothing) {
    lastIndex = 57;
    indexWraps = 2;
    // Nothing waiting, a failed read, and a byte above 99 (consumed and lost).
    EXPECT_EQ(activeInterface->PollIndex(), 0);
    PollMarks({fake::kFailedRead, 100, 255});
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(lastIndex, 57);
    EXPECT_EQ(indexWraps, 2);
    EXPECT_EQ(fake::port.CallsOf(CallKind::kRead).size(), 4u);
    EXPECT_TRUE(fake::port.readQueue.empty());
    // 58 is no drop after 57, so 200 + 58 is reported; had 100 or 255 been kept as the last mark,
    // this would be 358.
    PollMarks({58});
    EXPECT_EQ(ReportedIndexes(), (std::vector<std::uint32_t>{258}));
}

TEST_F(IndexMarkTest, WithThePortClosedNothingIsRead) {
    ASSERT_EQ(activeInterface->Close(), 0);
    fake::port.calls.clear();
    fake::port.QueueRead({5});
    EXPECT_EQ(activeInterface->PollIndex(), 0);
    EXPECT_TRUE(fake::port.calls.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(fake::port.readQueue.size(), 1u);
}

TEST_F(IndexMarkTest, MarksReadWithoutACallbackStillCount) {
    ASSERT_EQ(activeInterface->SetIndexCallback(nullptr, 0), 0);
    // 3 after 98 is a drop, counted though nothing is reported, so the later 4 becomes 104.
    PollMarks({98, 3});
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(activeInterface->SetIndexCallback(RecordReport, kUserData), 0);
    PollMarks({4});
    EXPECT_EQ(ReportedIndexes(), (std::vector<std::uint32_t>{104}));
}

// The first mark after a stop still counts against the marks before it;
// only later marks count from zero.
TEST_F(IndexMarkTest, StopSpeechResetsAfterTheNextReportedMark) {
    lastIndex = 57;
    indexWraps = 2;
    ASSERT_EQ(activeInterface->StopSpeech(), 0);
    EXPECT_EQ(activeInterface->PollIndex(), 0);  // nothing waiting: the reset stays pending
    EXPECT_EQ(activeInterface->PollIndex(), 0);
    EXPECT_EQ(indexResetPending, 1);
    // 3 is below 57, so the count rises from 2 to 3 and gives 303; the reset then runs and 4
    // starts from zero.
    PollMarks({3, 4});
    EXPECT_EQ(ReportedIndexes(), (std::vector<std::uint32_t>{303, 4}));
    EXPECT_EQ(indexResetPending, 0);
}

TEST_F(IndexMarkTest, StopSpeechFromInsideTheCallbackTakesEffectInTheSamePoll) {
    PollMarks({98});
    stopInsideCallback = true;
    // The pending reset is acted on after the callback returns, right behind the report of 99.
    // Left for the next mark, it would have let the 0 count as a drop and give 100.
    PollMarks({99});
    stopInsideCallback = false;
    PollMarks({0});
    EXPECT_EQ(ReportedIndexes(), (std::vector<std::uint32_t>{98, 99, 0}));
}

TEST_F(IndexMarkTest, ANewOpenResetsTheMarksButKeepsTheCallback) {
    PollMarks({90, 10});
    ASSERT_EQ(activeInterface->StopSpeech(), 0);
    ASSERT_EQ(activeInterface->Open(0, "COM1", 0, 0), 0);
    // The counters must be cleared too: with the old ones, 5 after 10 would be a second drop and
    // give 205.
    EXPECT_EQ(indexResetPending, 0);
    PollMarks({5});
    EXPECT_EQ(ReportedIndexes(), (std::vector<std::uint32_t>{90, 110, 5}));
}

TEST_F(IndexMarkTest, ALaterRegistrationReplacesTheEarlierOne) {
    ASSERT_EQ(activeInterface->SetIndexCallback(RecordReport, 42), 0);
    PollMarks({7});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (std::pair<std::uint32_t, std::uint32_t>{42, 7}));
}

class NotifyHost : public HostCallbackTest {};

TEST_F(NotifyHost, PassesTheHostsValueWholeAndAnswersWithTheCallbacksResult) {
    OpenOnFreshPort();
    // Needs a process in which no callback has been registered yet, because Open keeps an existing
    // one.
    EXPECT_EQ(activeInterface->NotifyHost(7), 0);  // no callback yet: nothing called
    EXPECT_TRUE(reports.empty());

    ASSERT_EQ(activeInterface->SetIndexCallback(RecordReport, kUserData), 0);
    // With these counters 7 would become 307 if it were treated as a mark; 0x12345678 likewise
    // shows that nothing is cut to 16 bits.
    lastIndex = 57;
    indexWraps = 2;
    callbackAnswer = -12345;
    EXPECT_EQ(activeInterface->NotifyHost(7), -12345);
    EXPECT_EQ(activeInterface->NotifyHost(0x12345678), -12345);
    EXPECT_EQ(ReportedIndexes(), (std::vector<std::uint32_t>{7, 0x12345678}));
    EXPECT_EQ(lastIndex, 57);
    EXPECT_EQ(indexWraps, 2);
    EXPECT_TRUE(fake::port.calls.empty());
}

}  // namespace
}  // namespace nivora

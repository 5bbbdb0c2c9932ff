// The flicker's windows against a made-up clock: their lengths and gaps, the
// bytes they let through at the line's pace, and their repeatability.
#include <gtest/gtest.h>

#include <vector>

#include "flicker.h"

namespace nivora::emulator {
namespace {

// Runs a flicker on a punctual clock for `changes` openings and closings,
// taking every byte each window lets through.
struct PunctualRun {
    std::vector<double> windowsMs, gapsMs;
    double openMs = 0;
    std::size_t bytes = 0;
};

PunctualRun RunPunctually(std::uint32_t seed, int changes) {
    std::mt19937 random(seed);
    Flicker flicker(random, 0);
    PunctualRun run;
    double lastChangeMs = 0;
    for (int i = 0; i < changes; ++i) {
        const double at = flicker.NextChangeMs();
        const Flicker::Change change = flicker.Advance(at);
        if (change == Flicker::Change::kOpened) {
            run.gapsMs.push_back(at - lastChangeMs);
        } else {
            run.windowsMs.push_back(at - lastChangeMs);
            run.openMs += at - lastChangeMs;
            run.bytes += flicker.Allowance();
            flicker.Take(flicker.Allowance());
        }
        lastChangeMs = at;
    }
    return run;
}

TEST(Flicker, WindowsAndGapsStayInTheirRangesAndCarryTheLinesPace) {
    const PunctualRun run = RunPunctually(1, 20000);
    ASSERT_EQ(run.windowsMs.size(), 10000u);
    for (double w : run.windowsMs) {
        ASSERT_GE(w, kFlickerShortestWindowMs);
        ASSERT_LE(w, kFlickerLongestWindowMs);
    }
    for (double g : run.gapsMs) {
        ASSERT_GE(g, kFlickerShortestGapMs);
        ASSERT_LE(g, kFlickerLongestGapMs);
    }
    // Every window's time at 9600 baud, less the fraction of a byte still carried.
    const double carried = run.openMs * kLineBytesPerMs;
    EXPECT_LE(static_cast<double>(run.bytes), carried);
    EXPECT_GT(static_cast<double>(run.bytes), carried - 1);
}

TEST(Flicker, ALateCloseCountsTheWholeTimeTheWindowStoodOpen) {
    std::mt19937 random(7);
    Flicker flicker(random, 100);
    const double opensAt = flicker.NextChangeMs();
    EXPECT_EQ(flicker.Advance(opensAt - 0.01), Flicker::Change::kNone);
    ASSERT_EQ(flicker.Advance(opensAt), Flicker::Change::kOpened);
    EXPECT_TRUE(flicker.IsOpen());
    EXPECT_EQ(flicker.Allowance(), 0u) << "nothing goes through before a window closes";

    // Due within 2 ms, closed 10 ms later: 9.6 bytes' time.
    ASSERT_EQ(flicker.Advance(opensAt + 10), Flicker::Change::kClosed);
    EXPECT_EQ(flicker.Allowance(), 9u);
    EXPECT_GE(flicker.NextChangeMs(), opensAt + 10 + kFlickerShortestGapMs)
        << "the next gap starts from the late close";

    // What the window let through and nobody took is not added to the next one.
    flicker.Take(4);
    EXPECT_EQ(flicker.Allowance(), 5u);
    const double next = flicker.NextChangeMs();
    ASSERT_EQ(flicker.Advance(next), Flicker::Change::kOpened);
    ASSERT_EQ(flicker.Advance(next + 1), Flicker::Change::kClosed);
    EXPECT_EQ(flicker.Allowance(), 1u) << "0.96 bytes and the 0.6 carried";
}

TEST(Flicker, TheSameSeedDrawsTheSameWindows) {
    const PunctualRun first = RunPunctually(42, 200), again = RunPunctually(42, 200),
                      other = RunPunctually(43, 200);
    EXPECT_EQ(first.windowsMs, again.windowsMs);
    EXPECT_EQ(first.gapsMs, again.gapsMs);
    EXPECT_NE(first.windowsMs, other.windowsMs);
}

}  // namespace
}  // namespace nivora::emulator

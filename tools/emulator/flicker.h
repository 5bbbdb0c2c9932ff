// Flicker: a held or unread line that lets bytes through now and then, in
// windows of 50 us to 2 ms at random moments, each carrying what 9600 baud
// carries in it. It decides only when a window opens and closes and how many
// bytes the last one let through; the far end applies that to the pty. Time
// is handed in, so a test's clock drives it as the event loop's does.
#pragma once

#include <cstddef>
#include <random>

namespace nivora::emulator {

// 9600 baud at ten bits a byte (start bit, eight data bits, stop bit).
constexpr double kLineBytesPerMs = 9600.0 / 10.0 / 1000.0;

constexpr double kFlickerShortestWindowMs = 0.05;
constexpr double kFlickerLongestWindowMs = 2.0;
constexpr double kFlickerShortestGapMs = 1.0;
constexpr double kFlickerLongestGapMs = 20.0;

class Flicker {
public:
    enum class Change { kNone, kOpened, kClosed };

    // Closed at nowMs; the first window opens a random gap later.
    Flicker(std::mt19937& random, double nowMs);

    bool IsOpen() const { return open_; }
    // When the window is next due to open or close.
    double NextChangeMs() const { return nextChangeMs_; }

    // Opens or closes the window when that is due by nowMs; one change a
    // call. A window lasts from when it opened to the call that closes it,
    // however late that call comes, and the next gap starts from there.
    Change Advance(double nowMs);

    // The bytes the last closed window let through, less those taken: its
    // length at the line's pace, the fraction of a byte carried on to the
    // next window. A window's bytes not taken by the next one's close are lost,
    // as a line's idle time is.
    std::size_t Allowance() const { return allowance_; }
    void Take(std::size_t count) { allowance_ -= count < allowance_ ? count : allowance_; }

private:
    double RandomBetween(double shortest, double longest);

    std::mt19937& random_;
    bool open_ = false;
    double openedAtMs_ = 0;
    double nextChangeMs_ = 0;
    double carriedBytes_ = 0;  // the fraction of a byte short windows left over
    std::size_t allowance_ = 0;
};

}  // namespace nivora::emulator

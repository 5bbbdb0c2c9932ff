/*
 * Alternates random gaps and windows on the caller's clock, turning each window's actual length
 * into a byte allowance once it closes.
 */
#include "flicker.h"

#include <cmath>

namespace nivora::emulator {

Flicker::Flicker(std::mt19937& random, double nowMs) : random_(random) {
    nextChangeMs_ = nowMs + RandomBetween(kFlickerShortestGapMs, kFlickerLongestGapMs);
}

Flicker::Change Flicker::Advance(double nowMs) {
    if (nowMs < nextChangeMs_) return Change::kNone;
    if (!open_) {
        open_ = true;
        openedAtMs_ = nowMs;
        nextChangeMs_ = nowMs + RandomBetween(kFlickerShortestWindowMs, kFlickerLongestWindowMs);
        return Change::kOpened;
    }
    open_ = false;
    // A 2 ms window carries 1.92 bytes: one is allowed and 0.92 kept, so a 0.5 ms window next
    // (0.48) makes 1.40 and allows one again.
    const double carried = carriedBytes_ + (nowMs - openedAtMs_) * kLineBytesPerMs;
    const double whole = std::floor(carried);
    allowance_ = static_cast<std::size_t>(whole);
    carriedBytes_ = carried - whole;
    nextChangeMs_ = nowMs + RandomBetween(kFlickerShortestGapMs, kFlickerLongestGapMs);
    return Change::kClosed;
}

double Flicker::RandomBetween(double shortest, double longest) {
    return std::uniform_real_distribution<double>(shortest, longest)(random_);
}

}  // namespace nivora::emulator

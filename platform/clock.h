// The platform's monotonic clock. Each backend of the port seam provides it
// (the fake port's is simulated), since the link's retry bound and the
// diagnostic log both measure time on it.
#pragma once

#include <cstdint>

namespace nivora::platform {

// Milliseconds on the platform's monotonic clock, from an arbitrary start;
// never goes back, whatever happens to the time of day.
std::uint64_t MonotonicMs();

}  // namespace nivora::platform

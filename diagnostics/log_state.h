// The log's state: one set for the loaded library, all zero at load. Only
// log.cpp changes it; tests look at it, and put it back to the load state,
// through tests/support.
#pragma once

#include <cstdint>

#include "diagnostics/log.h"
#include "platform/log_file.h"

namespace nivora::diagnostics::log_internal {

struct Event {
    std::uint64_t ms;  // on the monotonic clock
    char text[kEventTextSize];
};

// How the log came to be on.
enum class Source : std::uint8_t { kNone, kEnvironment, kSettings };

struct LogState {
    Event ring[kRingEvents];
    std::uint32_t ringNext;   // the slot the next event goes to
    std::uint32_t ringCount;  // events held, at most kRingEvents
    std::uint64_t loadMs;      // times in the file count from here
    platform::LogFile file;    // kNoLogFile while the log is off
    Source source;
    std::int32_t openPending;  // NIVORA_LOG named `path` at load; opened at the next event
    std::int32_t wire;         // LogWire=1
    char path[kLogPathSize];
    std::uint32_t linesLeftOut;  // while another process held the file's lock
};

LogState& State();

}  // namespace nivora::diagnostics::log_internal

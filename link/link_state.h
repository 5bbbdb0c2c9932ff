// The link's state: one set for the loaded library, all zero at load. Only
// link.cpp changes it; the driver goes through link.h, and tests look at it
// (and put it back to the load state) through their support view.
#pragma once

#include <cstdint>

#include "link/link.h"
#include "platform/serial_port.h"

namespace nivora::link_internal {

struct LinkState {
    platform::PortHandle portHandle;  // valid only while portOpen is 1
    std::int32_t portOpen;
    std::uint8_t packet[kPacketCapacity];
    std::int32_t packetLength;
    std::int32_t lastSentByte;   // -1: none since the last reset
    std::int32_t spaceSeen;      // the first space has been turned into a terminator
    std::int32_t cancelPending;  // a cancel went out; a terminator on an empty packet is swallowed
    platform::PortTimeouts portTimeouts;
    std::int32_t notAnswering;  // a writer gave up; writes are tried once, briefly
    // A purge of the link's own made room that the next write may use
    // whether or not the device reads; see ProbeOnce.
    std::int32_t roomOfOurOwn;
    // For the diagnostic log alone; nothing the link does depends on them.
    platform::ModemLines modemLines;  // as last read, while modemLinesKnown is 1
    std::int32_t modemLinesKnown;
    std::uint64_t notAnsweringSinceMs;
    std::uint32_t writesMissed;    // failed or held back since the device stopped answering
    std::uint32_t packetsDropped;  // full kept packets that gave way since then
};

LinkState& State();

}  // namespace nivora::link_internal

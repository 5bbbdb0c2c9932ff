// The link's state: one set for the loaded library, all zero at load. Only
// the link's own files change it; the driver goes through link.h, and tests
// look at it (and put it back to the load state) through their support view.
#pragma once

#include <cstdint>

#include "link/lasting_commands.h"
#include "link/link.h"
#include "platform/port_name.h"
#include "platform/serial_port.h"

namespace nivora::link_internal {

// The bytes the line has not taken yet, in order: packets flushed, bytes
// written past the packet, the commands that set the device up again after
// the port came back. A line that holds them for a while (a busy device
// holding CTS, a far end that stopped reading) loses nothing until this
// fills; then the oldest packets give way.
constexpr std::uint32_t kPendingCapacity = 8192;

constexpr std::size_t kOpenProblemSize = 256;

// How the writer judges the device (link/line_writer.cpp).
struct WriterState {
    std::int32_t notAnswering;  // a writer gave up; writes are tried once, briefly
    // Packets that fall short share one retry bound while it runs, so that
    // a call writing several packets on a bad line is held once, not once
    // a packet.
    std::uint64_t retryWindowEndMs;
    std::uint64_t probesHeldUntilMs;  // after a probe failed, no write is tried before this
    // Evidence that the line takes bytes again, on a port that has no modem
    // lines: room the link did not make itself, found by probes in a row.
    std::int32_t lineSeenFull;  // a write found no room since the link last purged
    std::uint32_t probesThrough;
    std::uint64_t lastProbeThroughMs;
    std::uint32_t bytesSincePurge;  // taken by probes since the link last purged
    // The output queue as last seen, where the port reports it.
    std::int32_t queueKnown;
    std::uint32_t queued;
    std::int32_t queueSeenHolding;  // it held bytes since the link last purged
    // For the diagnostic log alone; nothing the writer does depends on them.
    platform::ModemLines modemLines;  // as last read, while modemLinesKnown is 1
    std::int32_t modemLinesKnown;
    std::uint64_t notAnsweringSinceMs;
    std::uint32_t writesMissed;    // failed or held back since the device stopped answering
    std::uint32_t packetsDropped;  // full kept packets that gave way since then
};

struct LinkState {
    platform::PortHandle portHandle;  // valid only while portOpen is 1
    std::int32_t portOpen;
    std::uint8_t packet[kPacketCapacity];
    std::int32_t packetLength;   // the packet being collected, not yet flushed
    std::int32_t lastSentByte;   // -1: none since the last reset
    std::int32_t spaceSeen;      // the first space has been turned into a terminator
    std::int32_t cancelPending;  // a cancel went out; a terminator on an empty packet is swallowed
    platform::ReadTimeouts portTimeouts;
    std::uint8_t pending[kPendingCapacity];
    std::uint32_t pendingLength;
    // The line took the start of a packet and not yet its end: the device
    // may hold that start, and what is pending first is the rest of it.
    std::int32_t packetStartedOnLine;
    // Of those, the bytes from settingsAt on that set the device up again
    // after the port came back: a stop drops speech, not them, and no
    // speech gives way before them.
    std::uint32_t settingsAt;
    std::uint32_t settingsLength;
    std::uint64_t nextPushMs;  // pending bytes are pushed from a poll no earlier than this
    WriterState writer;
    // The port went away while open: it is let go and opened again by the
    // name the host gave, at most once every kReopenIntervalMs.
    std::int32_t portLost;
    std::uint64_t lostSinceMs;
    std::uint64_t nextReopenMs;
    LastingCommands lastingCommands;
    char portName[platform::kPortNameCapacity];
    // Why the last opening failed, in words for the user; empty after one
    // that succeeded.
    char openProblem[kOpenProblemSize];
};

// Zero at load, before any code of the library runs; defined in link.cpp.
extern LinkState link;

LinkState& State();

// Puts the device's settings in front of what is pending (after the rest of
// a packet whose start the line took: no byte lands inside a packet the
// device may hold the start of), in place of settings still pending from an
// earlier return; the oldest whole packets behind them give way when there
// is no room. Defined in link.cpp.
void OweSettingsBeforePending(const std::uint8_t* bytes, std::uint32_t count);

}  // namespace nivora::link_internal

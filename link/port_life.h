// The port's life under the link: opening it by the host's name and setting
// its line up, letting it go, and, when it went away while open (an adapter
// pulled out, a device switched off), opening it again by the same name from
// the host's own later calls, with no thread of its own.
#pragma once

#include <cstdint>

#include "platform/serial_port.h"

namespace nivora::link_internal {

// A lost port is tried again at most this often: an opening that fails is
// quick, but a host's polls come every few milliseconds.
constexpr std::uint64_t kReopenIntervalMs = 1000;

// Takes the port's name from the host's text, opens the port and sets its
// line up. False when it cannot be opened; the reason is then in the link's
// openProblem, in words for the user.
bool OpenPortByName(const char* hostText);

// Lets the port go, if one is open; its queued output is discarded first.
// A lost port is given up too: nothing reopens it any more.
void LetPortGo();

// A call found the port gone: it is let go, and from now on opened again by
// its name, at most once every kReopenIntervalMs, by ReopenWhenDue.
void PortWentAway(const platform::PortError& error);

// While the port is lost and a new try is due: opens it again by its name,
// sets its line up and owes the device its lasting commands. Cheap when no
// try is due.
void ReopenWhenDue();

}  // namespace nivora::link_internal

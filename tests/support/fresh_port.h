// A device opened on a fresh fake port, with what the opening did forgotten,
// so that a test sees only its own traffic.
#pragma once

namespace nivora::test {

// Forgets every call and write so far, and restarts the attempt count the
// fake's write policy sees.
void ForgetPortRecord();

// Opens the driver through the host's table, as the host does.
void OpenOnFreshPort(const char* port = "COM1");

// Opens the link alone and sends it the synthesizer's reset sequence as the
// driver's Open does, so the link stands where every session starts: its
// rules fresh, and the last byte sent a terminator.
void OpenLinkOnFreshPort(const char* port = "COM1");

}  // namespace nivora::test

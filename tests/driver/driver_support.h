// Helpers shared by the driver tests: a readable form of device bytes and a
// driver opened on a fresh fake port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nivora::test {

// "01 35 69 00": bytes as failure messages show them.
std::string Hex(const std::vector<std::uint8_t>& bytes);
std::string Hex(const std::string& bytes);

// Each write that reached the fake port, in order, in Hex form.
std::vector<std::string> WritesInHex();

// Opens the driver through the host's table on a fresh fake port, then
// forgets what Open itself did, so that a test sees only its own traffic.
void OpenOnFreshPort(const char* port = "COM1");

}  // namespace nivora::test

#include "tests/driver/driver_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "driver/serial_synth_driver.h"
#include "tests/fakes/fake_port.h"

namespace nivora::test {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char number[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(number, sizeof number, "%02X", byte);
        if (!text.empty()) text += ' ';
        text += number;
    }
    return text;
}

std::string Hex(const std::string& bytes) {
    return Hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<std::string> WritesInHex() {
    std::vector<std::string> writes;
    for (const auto& chunk : fake::port.written) writes.push_back(Hex(chunk));
    return writes;
}

void OpenOnFreshPort(const char* port) {
    // Naming the object also makes the linker keep it: the driver comes from
    // a static library, and a program that never names theDriver has none.
    ASSERT_EQ(activeInterface, &theDriver);
    fake::port.Reset();
    ASSERT_EQ(activeInterface->Open(0, port, 0, 0), 0);
    fake::port.calls.clear();
    fake::port.written.clear();
}

}  // namespace nivora::test

#include "tests/support/fresh_port.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "driver/serial_synth_driver.h"
#include "link/link.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/link_view.h"

namespace nivora::test {

namespace {

// The driver's reset sequence, written out here: the link tests start from
// it, and a change to the driver's own shows in the driver's tests.
constexpr std::uint8_t kResetPacket[] = {0x01, '@', 0x00};
constexpr std::uint32_t kResetSettleMs = 100;
constexpr std::uint8_t kModePacket[] = {0x01, '6', 'B', 0x00};

template <std::size_t N>
void Send(const std::uint8_t (&bytes)[N]) {
    for (std::uint8_t byte : bytes) SendByte(byte);
}

}  // namespace

void ForgetPortRecord() {
    fake::port.calls.clear();
    fake::port.written.clear();
    fake::port.writeAttempts = 0;
}

void OpenOnFreshPort(const char* port) {
    ASSERT_EQ(activeInterface, &theDriver);
    fake::port.Reset();
    ASSERT_EQ(activeInterface->Open(0, port, 0, 0), 0);
    ForgetPortRecord();
}

void OpenLinkOnFreshPort(const char* port) {
    fake::port.Reset();
    ASSERT_TRUE(OpenLink(port));
    ASSERT_EQ(Link().portOpen, 1);
    Send(kResetPacket);
    PauseSending(kResetSettleMs);
    Send(kModePacket);
    ForgetPortRecord();
}

}  // namespace nivora::test

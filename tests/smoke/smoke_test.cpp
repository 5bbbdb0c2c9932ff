// The fake-port build links and the driver comes up on it.
#include <gtest/gtest.h>

#include "driver/serial_synth_driver.h"
#include "tests/fakes/fake_port.h"

namespace nivora {
namespace {

TEST(Smoke, OpenWritesTheResetSequenceOnTheFakePort) {
    fake::port.Reset();
    ASSERT_EQ(theDriver.Open(0, "COM1", 0, 0), 0);
    const std::vector<std::vector<std::uint8_t>> expected = {{0x01, 0x40, 0x00},
                                                             {0x01, '6', 'B', 0x00}};
    EXPECT_EQ(fake::port.written, expected);
    EXPECT_EQ(fake::port.openedName, "COM1");
}

}  // namespace
}  // namespace nivora

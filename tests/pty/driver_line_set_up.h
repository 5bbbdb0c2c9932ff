// The read time-outs and queue sizes the driver gives every port it opens,
// for the pty tests that set a port up as the driver would.
#pragma once

#include "platform/serial_port.h"

namespace nivora::pty {

constexpr platform::ReadTimeouts kDriverTimeouts{platform::kReturnAtOnce, 0, 2};
constexpr platform::QueueSizes kDriverQueues{1024, 256};

}  // namespace nivora::pty

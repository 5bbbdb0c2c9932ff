// The fake port's call records as failure messages show them.
#pragma once

#include <string>
#include <vector>

#include "tests/fakes/fake_port.h"

namespace nivora::test {

// `Write(01 40 00, waiting 14 ms)`, `Purge(13)`, `SetUpLine(read wait 2 ms)`, ... A call
// on a handle other than the fake's says which.
std::string DescribeCall(const fake::PortCall& call);
std::vector<std::string> DescribeCalls(const std::vector<fake::PortCall>& calls);

}  // namespace nivora::test

// The bytes the driver hands to the link's SendByte, recorded before the
// link's rules (filter, space, repeats, cancel) act on them.
//
// The speak tests are linked with the linker's symbol wrapping for SendByte,
// so every call from the driver's objects goes through a recorder in
// handed_bytes.cpp and then on to the real SendByte: the wire is unchanged.
// Should SendByte's signature change, the wrapped name no longer exists and
// the link fails loudly instead of the recorder going quiet.
#pragma once

#include <cstdint>
#include <vector>

namespace nivora::test {

extern std::vector<std::uint8_t> handedBytes;

}  // namespace nivora::test

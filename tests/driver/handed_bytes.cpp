#include "tests/driver/handed_bytes.h"

#include <cstdint>

namespace nivora::test {

std::vector<std::uint8_t> handedBytes;

}  // namespace nivora::test

// nivora::SendByte(std::int32_t), by its mangled name, as the linker's
// --wrap option renames it.
extern "C" void __real__ZN6nivora8SendByteEi(std::int32_t byte);

extern "C" void __wrap__ZN6nivora8SendByteEi(std::int32_t byte) {
    nivora::test::handedBytes.push_back(static_cast<std::uint8_t>(byte & 0xFF));
    __real__ZN6nivora8SendByteEi(byte);
}

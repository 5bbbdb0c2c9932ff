#include "tests/support/handed_bytes.h"

#include <cstdint>

namespace nivora::test {

namespace {

HandedBytes* recording = nullptr;

}  // namespace

HandedBytes::HandedBytes() : outer_(recording) { recording = this; }

HandedBytes::~HandedBytes() { recording = outer_; }

}  // namespace nivora::test

// nivora::SendByte(std::int32_t), by its mangled name, as the linker's
// --wrap option renames it.
extern "C" void __real__ZN6nivora8SendByteEi(std::int32_t byte);

extern "C" void __wrap__ZN6nivora8SendByteEi(std::int32_t byte) {
    if (nivora::test::recording != nullptr) {
        nivora::test::recording->Record(static_cast<std::uint8_t>(byte & 0xFF));
    }
    __real__ZN6nivora8SendByteEi(byte);
}

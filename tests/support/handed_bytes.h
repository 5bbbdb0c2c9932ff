// The bytes the driver hands to the link's SendByte, recorded before the
// link's rules (filter, space, repeats, cancel) act on them.
//
// A program that links nivora_handed_bytes is linked with the linker's
// symbol wrapping for SendByte, so every call from the driver's objects goes
// through a recorder and then on to the real SendByte: the wire is
// unchanged. Should SendByte's signature change, the wrapped name no longer
// exists and the link fails loudly instead of the recorder going quiet.
#pragma once

#include <cstdint>
#include <vector>

namespace nivora::test {

// Records while it lives; nothing is recorded when none does. A recording
// made while another lives takes the bytes until it ends, then hands back.
class HandedBytes {
public:
    HandedBytes();
    ~HandedBytes();
    HandedBytes(const HandedBytes&) = delete;
    HandedBytes& operator=(const HandedBytes&) = delete;

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    void Clear() { bytes_.clear(); }

    void Record(std::uint8_t byte) { bytes_.push_back(byte); }

private:
    std::vector<std::uint8_t> bytes_;
    HandedBytes* outer_;
};

}  // namespace nivora::test

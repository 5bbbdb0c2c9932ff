// Helpers shared by the fuzz targets: reading an input as a script, and
// checking a property so that a violation stops the run with a crash that
// libFuzzer (or the corpus replayer) reports with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace nivora::fuzz {

// Stops the run when a property does not hold.
inline void Require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\n", property);
    std::abort();
}

// The fuzz input read front to back; past its end every read gives zeros.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return position_ >= size_; }
    std::uint8_t Byte() { return AtEnd() ? 0 : data_[position_++]; }
    std::uint32_t Number16() {
        const std::uint32_t low = Byte();
        return low | (static_cast<std::uint32_t>(Byte()) << 8);
    }
    // Up to `count` bytes, fewer when the input ends first.
    std::string Bytes(std::size_t count) {
        const std::size_t left = size_ - (position_ < size_ ? position_ : size_);
        const std::size_t taken = count < left ? count : left;
        std::string bytes(reinterpret_cast<const char*>(data_ + position_), taken);
        position_ += taken;
        return bytes;
    }
    std::string Rest() { return Bytes(size_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace nivora::fuzz

// Helpers shared by the fuzz targets: reading an input as a script, and
// checking a property so that a violation stops the run with a crash that
// libFuzzer (or the corpus replayer) reports with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    std::uint32_t Number32() {
        const std::uint32_t low = Number16();
        return low | (Number16() << 16);
    }
    // Up to `count` bytes, fewer when the input ends first.
    std::string Bytes(std::size_t count) {
        const std::size_t taken = Take(count);
        return std::string(reinterpret_cast<const char*>(data_ + position_ - taken), taken);
    }
    std::string Rest() { return Bytes(size_); }
    // Copies up to `count` bytes into `destination`, fewer when the input
    // ends first; answers how many. Nothing is allocated.
    std::size_t CopyBytes(void* destination, std::size_t count) {
        const std::size_t taken = Take(count);
        if (taken > 0) std::memcpy(destination, data_ + position_ - taken, taken);
        return taken;
    }
    // Up to `count` bytes left where they are, fewer when the input ends
    // first; `*size` says how many.
    const std::uint8_t* View(std::size_t count, std::size_t* size) {
        *size = Take(count);
        return data_ + position_ - *size;
    }

private:
    // Moves past up to `count` bytes; answers how many there were.
    std::size_t Take(std::size_t count) {
        const std::size_t left = size_ - (position_ < size_ ? position_ : size_);
        const std::size_t taken = count < left ? count : left;
        position_ += taken;
        return taken;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace nivora::fuzz

// Device bytes as failure messages show them, and the fake port's writes in
// those forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nivora::test {

using Bytes = std::vector<std::uint8_t>;

// "01 35 69 00": every byte as two hex digits.
std::string Hex(const Bytes& bytes);
std::string Hex(const std::string& bytes);

// "ab\x00": printable bytes as themselves, every other byte (and the
// backslash) as \xNN.
std::string Printable(const Bytes& bytes);
std::vector<std::string> Printable(const std::vector<Bytes>& chunks);

// Each write that reached the fake port, in order, in one of those forms.
std::vector<std::string> WritesInHex();
std::vector<std::string> PrintableWrites();

}  // namespace nivora::test

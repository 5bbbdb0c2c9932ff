// Lookup in a constant table of rows sorted by their `codePoint`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace nivora::speechd {

// The row for `codePoint`; nullptr when the table has none.
template <typename Row>
const Row* FindCodePoint(const Row* rows, std::size_t count, std::uint32_t codePoint) {
    const Row* end = rows + count;
    const Row* found =
        std::lower_bound(rows, end, codePoint,
                         [](const Row& row, std::uint32_t value) { return row.codePoint < value; });
    return found != end && found->codePoint == codePoint ? found : nullptr;
}

}  // namespace nivora::speechd

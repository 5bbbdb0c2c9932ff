// How a message is cut for the driver, and how the marks in it are numbered.
//
// A message goes to Speak in pieces, so that a stop waits for one piece at
// most and what was not yet handed over is simply dropped. Every piece ends
// with exactly one index mark: the client's mark that ends it, a mark of the
// module's own where a long stretch of text had to be cut, or, after the last
// piece, the module's end mark, which comes back when the device has really
// spoken the whole message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device_text.h"

namespace nivora::speechd {

// Longest text one piece carries: with its commands it stays inside one of
// the driver's packets.
constexpr std::size_t kMaxPieceCharacters = 200;

struct Piece {
    std::string text;                     // device text, no commands; may be empty
    std::optional<std::string> markName;  // the client's mark that ends it
    bool last = false;                    // the message's end mark follows it

    bool operator==(const Piece& other) const {
        return text == other.text && markName == other.markName && last == other.last;
    }
};

// Cuts the message at every mark, and a stretch longer than `maxCharacters`
// after its last sentence end within it (". ", "! ", "? "), else its last
// space, else at the limit. There is always exactly one last piece.
std::vector<Piece> PlanPieces(const std::vector<SpokenItem>& items,
                              std::size_t maxCharacters = kMaxPieceCharacters);

// What an index mark handed to the device stands for.
struct MarkEntry {
    std::uint64_t sequence = 0;  // counts every mark the module ever numbered
    std::uint64_t message = 0;
    std::optional<std::string> name;  // the client's mark; nothing for the module's own
    bool endsMessage = false;
};

// The device echoes only two digits of an index mark (the driver widens them
// again, counting wrap-arounds), so marks are numbered round a ring of 100:
// the number reported, taken modulo 100, finds the entry. As long as fewer
// than 100 marks are awaited at once, no entry is reused before it is back.
class MarkRing {
public:
    static constexpr std::uint32_t kSize = 100;

    // Numbers the mark; returns the number for its index command.
    std::uint32_t Add(MarkEntry entry);
    // The entry a reported (possibly widened) number stands for; nothing when
    // that slot was never used.
    const MarkEntry* Find(std::uint32_t reported) const;

private:
    std::array<std::optional<MarkEntry>, kSize> entries_;
    std::uint64_t nextSequence_ = 0;
};

}  // namespace nivora::speechd

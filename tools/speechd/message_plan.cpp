#include "message_plan.h"

#include <string_view>

namespace nivora::speechd {

namespace {

// Where to cut `text`, longer than `limit`: after the last sentence end that
// leaves a non-empty head, else at the last space, else at the limit itself;
// never between the pitch marks around a capital.
std::size_t CutPoint(std::string_view text, std::size_t limit) {
    std::size_t cut = limit;
    for (std::size_t i = limit; i > 1; --i) {
        const char end = text[i - 2];
        if (text[i - 1] == ' ' && (end == '.' || end == '!' || end == '?')) {
            cut = i - 1;
            break;
        }
    }
    if (cut == limit) {
        const std::size_t space = text.substr(0, limit + 1).rfind(' ');
        if (space != std::string_view::npos && space > 0) cut = space;
    }
    const std::size_t raise = text.substr(0, cut).rfind(kRaisePitch);
    const std::size_t restore = text.substr(0, cut).rfind(kRestorePitch);
    const bool inside =
        raise != std::string_view::npos && (restore == std::string_view::npos || restore < raise);
    if (!inside) return cut;
    if (raise > 0) return raise;
    const std::size_t restoreAfter = text.find(kRestorePitch, cut);
    return restoreAfter != std::string_view::npos ? restoreAfter + 1 : cut;
}

std::string WithoutSpaceAtEnds(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return "";
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Adds `text` to the pieces, cutting off full-sized pieces from its front;
// the rest stays in `pending` for the piece that a mark or the end closes.
// Each character is copied a bounded number of times, so that a long text
// is cut in linear time.
void AddText(const std::string& text, std::size_t maxCharacters, std::string* pending,
             std::vector<Piece>* pieces) {
    if (!pending->empty()) *pending += ' ';
    *pending += text;
    std::string_view rest(*pending);
    while (rest.size() > maxCharacters) {
        const std::size_t cut = CutPoint(rest, maxCharacters);
        pieces->push_back({WithoutSpaceAtEnds(rest.substr(0, cut)), std::nullopt, false});
        rest.remove_prefix(cut);
        rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
    }
    *pending = WithoutSpaceAtEnds(rest);
}

}  // namespace

std::vector<Piece> PlanPieces(const std::vector<SpokenItem>& items, std::size_t maxCharacters) {
    std::vector<Piece> pieces;
    std::string pending;
    for (const SpokenItem& item : items) {
        if (item.kind == SpokenItem::Kind::kText) {
            AddText(item.value, maxCharacters, &pending, &pieces);
        } else {
            pieces.push_back({pending, item.value, false});
            pending.clear();
        }
    }
    pieces.push_back({pending, std::nullopt, true});
    return pieces;
}

std::uint32_t MarkRing::Add(MarkEntry entry) {
    entry.sequence = nextSequence_++;
    const auto number = static_cast<std::uint32_t>(entry.sequence % kSize);
    entries_[number] = std::move(entry);
    return number;
}

const MarkEntry* MarkRing::Find(std::uint32_t reported) const {
    const auto& entry = entries_[reported % kSize];
    return entry ? &*entry : nullptr;
}

}  // namespace nivora::speechd

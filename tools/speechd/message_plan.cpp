#include "message_plan.h"

namespace nivora::speechd {

namespace {

// Where to cut `text`, longer than `limit`: after the last sentence end that
// leaves a non-empty head, else at the last space, else at the limit itself.
std::size_t CutPoint(const std::string& text, std::size_t limit) {
    for (std::size_t i = limit; i > 1; --i) {
        const char end = text[i - 2];
        if (text[i - 1] == ' ' && (end == '.' || end == '!' || end == '?')) return i - 1;
    }
    const std::size_t space = text.rfind(' ', limit);
    if (space != std::string::npos && space > 0) return space;
    return limit;
}

std::string WithoutSpaceAtEnds(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Adds `text` to the pieces, cutting off full-sized pieces from its front;
// the rest stays in `pending` for the piece that a mark or the end closes.
void AddText(const std::string& text, std::size_t maxCharacters, std::string* pending,
             std::vector<Piece>* pieces) {
    if (!pending->empty()) *pending += ' ';
    *pending += text;
    while (pending->size() > maxCharacters) {
        const std::size_t cut = CutPoint(*pending, maxCharacters);
        pieces->push_back({WithoutSpaceAtEnds(pending->substr(0, cut)), std::nullopt, false});
        *pending = WithoutSpaceAtEnds(pending->substr(cut));
    }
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

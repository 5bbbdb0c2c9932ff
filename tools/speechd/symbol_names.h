// The names of symbols, for a character said alone (CHAR, KEY, spelling) and
// for punctuation said in running text, with the lowest punctuation setting
// at which running text names each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nivora::speechd {

// speech-dispatcher's punctuation settings, in increasing order; kCharacter
// is no setting: such a symbol is named only when it is said alone.
enum class PunctuationLevel { kNone, kSome, kMost, kAll, kCharacter };

struct SymbolName {
    std::uint32_t codePoint;
    const char* name;
    PunctuationLevel level;  // kNone: the device could not say it otherwise
};

extern const SymbolName kSymbolNames[];  // sorted by codePoint
extern const std::size_t kSymbolNameCount;

// The symbol's entry; nullptr when it has no name.
const SymbolName* SymbolNameOf(std::uint32_t codePoint);

}  // namespace nivora::speechd

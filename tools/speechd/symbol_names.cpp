// Punctuation that changes what is meant is named from "some" on, brackets,
// quotes and dashes from "most", the marks that end sentences and clauses
// only at "all". Symbols outside ASCII that the device cannot say are named
// at every setting, since otherwise their meaning would be lost.
#include "symbol_names.h"

#include "code_point_table.h"

namespace nivora::speechd {

namespace {
// Maps a symbol's code point to its spoken name and to the lowest punctuation setting that names
// it in running text. A lookup passes the table and its count to the search shared through
// code_point_table.h and leaves the level for the caller to weigh. The short aliases keep each
// table row on one line.
constexpr auto kNone = PunctuationLevel::kNone;
constexpr auto kSome = PunctuationLevel::kSome;
constexpr auto kMost = PunctuationLevel::kMost;
constexpr auto kAll = PunctuationLevel::kAll;
constexpr auto kAlone = PunctuationLevel::kCharacter;
}  // namespace

// Rows must stay in ascending code point order, so a new symbol goes in at its numeric place, not
// beside related ones. Levels build on the enum's order: '(' at kMost is named at "most" and "all"
// but not at "some". Letters and digits have no row.
const SymbolName kSymbolNames[] = {
    {' ', "space", kAlone},
    {'!', "exclamation", kAll},
    {'"', "quote", kMost},
    {'#', "number", kSome},
    {'$', "dollar", kSome},
    {'%', "percent", kSome},
    {'&', "and", kSome},
    {'\'', "apostrophe", kAll},
    {'(', "left paren", kMost},
    {')', "right paren", kMost},
    {'*', "star", kSome},
    {'+', "plus", kSome},
    {',', "comma", kAll},
    {'-', "dash", kMost},
    {'.', "dot", kAll},
    {'/', "slash", kSome},
    {':', "colon", kMost},
    {';', "semicolon", kMost},
    {'<', "less than", kSome},
    {'=', "equals", kSome},
    {'>', "greater than", kSome},
    {'?', "question", kAll},
    {'@', "at", kSome},
    {'[', "left bracket", kMost},
    {'\\', "backslash", kSome},
    {']', "right bracket", kMost},
    {'^', "caret", kSome},
    {'_', "underline", kSome},
    {'`', "grave", kSome},
    {'{', "left brace", kMost},
    {'|', "bar", kSome},
    {'}', "right brace", kMost},
    {'~', "tilde", kSome},
    {0x00A0, "no-break space", kAlone},
    {0x00A1, "inverted exclamation", kAlone},
    {0x00A2, "cents", kNone},
    {0x00A3, "pound", kNone},
    {0x00A4, "currency", kNone},
    {0x00A5, "yen", kNone},
    {0x00A6, "broken bar", kNone},
    {0x00A7, "section", kNone},
    {0x00A8, "diaeresis", kNone},
    {0x00A9, "copyright", kNone},
    {0x00AA, "feminine ordinal", kNone},
    {0x00AB, "left double angle quote", kAlone},
    {0x00AC, "not", kNone},
    {0x00AD, "soft hyphen", kAlone},
    {0x00AE, "registered", kNone},
    {0x00AF, "macron", kNone},
    {0x00B0, "degree", kNone},
    {0x00B1, "plus or minus", kNone},
    {0x00B2, "superscript 2", kNone},
    {0x00B3, "superscript 3", kNone},
    {0x00B4, "acute", kAlone},
    {0x00B5, "micro", kNone},
    {0x00B6, "pilcrow", kNone},
    {0x00B7, "middle dot", kNone},
    {0x00B8, "cedilla", kNone},
    {0x00B9, "superscript 1", kNone},
    {0x00BA, "masculine ordinal", kNone},
    {0x00BB, "right double angle quote", kAlone},
    {0x00BC, "one quarter", kNone},
    {0x00BD, "one half", kNone},
    {0x00BE, "three quarters", kNone},
    {0x00BF, "inverted question", kAlone},
    {0x00D7, "times", kNone},
    {0x00F7, "divided by", kNone},
    {0x2013, "en dash", kAlone},
    {0x2014, "em dash", kAlone},
    {0x2022, "bullet", kNone},
    {0x2026, "ellipsis", kAlone},
    {0x20AC, "euro", kNone},
    {0x2122, "trade mark", kNone},
};

// The header declares the array without a bound, so sizeof works only here, where the initializer
// completes the type; other files need this count.
const std::size_t kSymbolNameCount = sizeof kSymbolNames / sizeof kSymbolNames[0];

const SymbolName* SymbolNameOf(std::uint32_t codePoint) {
    // The level plays no part in the search, so ',' is found whatever the current setting.
    return FindCodePoint(kSymbolNames, kSymbolNameCount, codePoint);
}

}  // namespace nivora::speechd

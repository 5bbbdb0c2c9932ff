// Divisions: UTF-8; one character as the device says it; SSML (entities,
// tags, the collector of items); characters and keys said alone.
#include "device_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>

#include "code_point_table.h"
#include "transliteration_table.h"

namespace nivora::speechd {

namespace {

// ---- UTF-8 ------------------------------------------------------------------

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;
constexpr std::uint32_t kFirstSurrogate = 0xD800;
constexpr std::uint32_t kLastSurrogate = 0xDFFF;

// The code point that starts at `i`, which is moved past it; nothing for a
// byte that does not start a well-formed sequence, which is moved past alone.
std::optional<std::uint32_t> NextCodePoint(const std::string& text, std::size_t* i) {
    const auto lead = static_cast<unsigned char>(text[*i]);
    ++*i;
    if (lead < 0x80) return lead;
    int continuation = 0;
    std::uint32_t value = 0;
    std::uint32_t smallest = 0;  // anything below this is an overlong form
    if ((lead & 0xE0) == 0xC0) {
        continuation = 1, value = lead & 0x1Fu, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        continuation = 2, value = lead & 0x0Fu, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        continuation = 3, value = lead & 0x07u, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    std::size_t j = *i;
    for (int k = 0; k < continuation; ++k, ++j) {
        if (j >= text.size()) return std::nullopt;
        const auto byte = static_cast<unsigned char>(text[j]);
        if ((byte & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte & 0x3Fu);
    }
    if (value < smallest || value > kMaxCodePoint ||
        (value >= kFirstSurrogate && value <= kLastSurrogate)) {
        return std::nullopt;
    }
    *i = j;
    return value;
}

void AppendUtf8(std::uint32_t codePoint, std::string* out) {
    if (codePoint < 0x80) {
        *out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        *out += static_cast<char>(0xC0 | (codePoint >> 6));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out += static_cast<char>(0xE0 | (codePoint >> 12));
        *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (codePoint >> 18));
        *out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// ---- one character as the device says it --------------------------------------

constexpr char kSpace = ' ';
constexpr std::uint32_t kFirstPrintable = 0x20;
constexpr std::uint32_t kLastPrintable = 0x7E;
// Combining accents follow the letter they sit on, which is said already.
constexpr std::uint32_t kFirstCombiningMark = 0x0300;
constexpr std::uint32_t kLastCombiningMark = 0x036F;

const char* TransliterationOf(std::uint32_t codePoint) {
    const Transliteration* found =
        FindCodePoint(kTransliterations, kTransliterationCount, codePoint);
    return found != nullptr ? found->ascii : nullptr;
}

// The marks that end a sentence or a clause keep their place after their
// name, so that the device still pauses there.
bool KeepsItsPause(std::uint32_t codePoint) {
    // (strchr finds the terminator too, so the zero byte is ruled out first.)
    return codePoint != 0 && codePoint < 0x80 &&
           std::strchr(".,;:!?", static_cast<int>(codePoint)) != nullptr;
}

void AppendDeviceForm(std::optional<std::uint32_t> codePoint, PunctuationLevel level,
                      std::string* out) {
    const SymbolName* symbol = codePoint ? SymbolNameOf(*codePoint) : nullptr;
    if (!codePoint) {
        *out += kSpace;
    } else if (symbol != nullptr && symbol->level <= level) {
        *out += kSpace;
        *out += symbol->name;
        if (KeepsItsPause(*codePoint)) *out += static_cast<char>(*codePoint);
        *out += kSpace;
    } else if (*codePoint >= kFirstPrintable && *codePoint <= kLastPrintable) {
        *out += static_cast<char>(*codePoint);
    } else if (*codePoint >= kFirstCombiningMark && *codePoint <= kLastCombiningMark) {
        // nothing to add
    } else if (const char* ascii = TransliterationOf(*codePoint)) {
        *out += ascii;
    } else {
        *out += kSpace;  // control characters, other scripts, symbols
    }
}

std::string CollapseSpaces(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == kSpace && !out.empty() && out.back() == kSpace) continue;
        out += c;
    }
    return out;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// ---- SSML ----------------------------------------------------------------------

bool StartsWithAt(const std::string& text, std::size_t at, const char* prefix) {
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Elements whose edges fall between words; every other tag is dropped without
// a trace, so that markup inside a word leaves the word whole.
bool SeparatesWords(const std::string& element) {
    static const char* const kSeparating[] = {"break", "p", "s", "paragraph", "sentence", "speak"};
    return std::any_of(std::begin(kSeparating), std::end(kSeparating),
                       [&](const char* name) { return element == name; });
}

struct Entity {
    const char* name;
    std::uint32_t codePoint;
};
constexpr Entity kNamedEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
};
constexpr std::size_t kLongestEntity = 10;  // "#x10FFFF" with room to spare

// Decodes the entity at `at` (its '&') into `out`; false when there is none
// there, so that the '&' is taken as itself.
bool DecodeEntity(const std::string& text, std::size_t* at, std::string* out) {
    // The ';' is looked for no further than an entity can reach, so that a
    // text of many '&' is read in linear time.
    const std::size_t bodyLength = text.substr(*at + 1, kLongestEntity + 1).find(';');
    if (bodyLength == std::string::npos || bodyLength == 0) return false;
    const std::size_t semicolon = *at + 1 + bodyLength;
    const std::string body = text.substr(*at + 1, bodyLength);
    if (body[0] == '#') {
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const std::string digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        std::uint32_t value = 0;
        for (char c : digits) {
            const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : hex && std::isxdigit(static_cast<unsigned char>(c))
                                  ? (c | 0x20) - 'a' + 10
                                  : -1;
            if (digit < 0) return false;
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            if (value > kMaxCodePoint) break;
        }
        // A reference to no character (a surrogate, past the last one, or
        // the zero byte) is still a character of the text: it reads as a space.
        if (value == 0 || value > kMaxCodePoint ||
            (value >= kFirstSurrogate && value <= kLastSurrogate)) {
            value = kSpace;
        }
        AppendUtf8(value, out);
    } else {
        const auto* found = std::find_if(std::begin(kNamedEntities), std::end(kNamedEntities),
                                         [&](const Entity& e) { return body == e.name; });
        if (found == std::end(kNamedEntities)) return false;
        AppendUtf8(found->codePoint, out);
    }
    *at = semicolon + 1;
    return true;
}

std::string DecodeEntities(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&' && DecodeEntity(text, &i, &out)) continue;
        out += text[i++];
    }
    return out;
}

struct Tag {
    std::string element;  // lower case, without a namespace prefix
    bool closing = false;
    std::string nameAttribute;
    bool hasName = false;
};

// The position of the '>' that ends the tag opened at `at`, quotes
// respected; npos when the tag is never closed.
std::size_t TagEnd(const std::string& text, std::size_t at) {
    char quote = 0;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// Where each '<' of a text ends its tag, in linear time over the whole
// text. A search for a tag's end that runs to the end of the text in vain
// is the same search for every later '<' it passes outside quotes, so it is
// not made again: the failed searches are followed on as the reading moves
// forward, and a '<' one of them passes outside quotes opens no tag. A quote
// character maps the three quoting states one to one, so two searches
// followed on never merge, and once three are there one is always outside
// quotes: at most three searches ever run to the end.
class TagEnds {
public:
    explicit TagEnds(const std::string& text) : text_(text) {}

    // As TagEnd; `at` never goes back from one call to the next.
    std::size_t At(std::size_t at) {
        FollowTo(at);
        for (std::size_t k = 0; k < followedCount_; ++k) {
            if (followed_[k] == kOutsideQuotes) return std::string::npos;
        }
        const std::size_t end = TagEnd(text_, at);
        if (end == std::string::npos) followed_[followedCount_++] = kOutsideQuotes;
        return end;
    }

private:
    static constexpr char kOutsideQuotes = 0;

    void FollowTo(std::size_t at) {
        if (followedCount_ == 0) position_ = at;
        for (; position_ < at; ++position_) {
            const char c = text_[position_];
            if (c != '"' && c != '\'') continue;
            for (std::size_t k = 0; k < followedCount_; ++k) {
                char& quote = followed_[k];
                if (quote == kOutsideQuotes) {
                    quote = c;
                } else if (quote == c) {
                    quote = kOutsideQuotes;
                }
            }
        }
    }

    const std::string& text_;
    std::size_t position_ = 0;
    char followed_[3] = {};  // each failed search's quote at position_
    std::size_t followedCount_ = 0;
};

bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
           c == '.';
}

Tag ParseTag(const std::string& inside) {
    Tag tag;
    std::size_t i = 0;
    if (i < inside.size() && inside[i] == '/') tag.closing = true, ++i;
    const std::size_t nameStart = i;
    while (i < inside.size() && IsNameCharacter(inside[i])) ++i;
    tag.element = Lower(inside.substr(nameStart, i - nameStart));
    const auto colon = tag.element.rfind(':');
    if (colon != std::string::npos) tag.element.erase(0, colon + 1);
    // Attributes: name = "value" | 'value'.
    while (i < inside.size()) {
        while (i < inside.size() && !IsNameCharacter(inside[i])) ++i;
        const std::size_t attributeStart = i;
        while (i < inside.size() && IsNameCharacter(inside[i])) ++i;
        const std::string attribute = Lower(inside.substr(attributeStart, i - attributeStart));
        while (i < inside.size() && std::isspace(static_cast<unsigned char>(inside[i]))) ++i;
        if (i >= inside.size() || inside[i] != '=') continue;
        ++i;
        while (i < inside.size() && std::isspace(static_cast<unsigned char>(inside[i]))) ++i;
        if (i >= inside.size() || (inside[i] != '"' && inside[i] != '\'')) continue;
        const char quote = inside[i++];
        const std::size_t valueEnd = inside.find(quote, i);
        if (valueEnd == std::string::npos) break;
        if (attribute == "name") {
            tag.nameAttribute = DecodeEntities(inside.substr(i, valueEnd - i));
            tag.hasName = true;
        }
        i = valueEnd + 1;
    }
    return tag;
}

// A mark's name goes back to the daemon on a line of its own.
std::string ProtocolSafeName(std::string name) {
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < kFirstPrintable) c = '?';
    }
    return name;
}

// Each character of `utf8` by its name, as CHAR says it; white space
// between words is one "space".
std::string SpelledOut(const std::string& utf8, Capitals capitals) {
    std::string said;
    bool spaceBefore = false;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const std::optional<std::uint32_t> codePoint = NextCodePoint(utf8, &i);
        if (codePoint && *codePoint < 0x80 && std::isspace(static_cast<int>(*codePoint))) {
            spaceBefore = !said.empty();
            continue;
        }
        if (spaceBefore) said += " space";
        spaceBefore = false;
        if (!said.empty()) said += kSpace;
        said += CharacterToSay(utf8.substr(start, i - start), capitals);
    }
    return said;
}

class ItemCollector {
public:
    explicit ItemCollector(const TextOptions& options) : options_(options) {}

    void AddText(const std::string& utf8) { pending_ += utf8; }
    void AddSeparator() { pending_ += kSpace; }
    void AddMark(const std::string& name) {
        FlushText();
        items_.push_back({SpokenItem::Kind::kMark, ProtocolSafeName(name)});
    }
    std::vector<SpokenItem> Finish() {
        FlushText();
        return std::move(items_);
    }

private:
    void FlushText() {
        std::string text = options_.spelling ? SpelledOut(pending_, options_.capitals)
                                             : Trim(ToDeviceText(pending_, options_.punctuation));
        pending_.clear();
        if (!text.empty()) items_.push_back({SpokenItem::Kind::kText, std::move(text)});
    }

    const TextOptions options_;
    std::string pending_;  // UTF-8, entities decoded
    std::vector<SpokenItem> items_;
};

// Skips the construct at `at` that ends with `terminator`; the rest of the
// text when it never ends.
std::size_t PastTerminator(const std::string& text, std::size_t at, const char* terminator) {
    const std::size_t end = text.find(terminator, at);
    return end == std::string::npos ? text.size() : end + std::strlen(terminator);
}

// ---- key and character names -------------------------------------------------------

std::size_t CodePointCount(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) NextCodePoint(text, &i);
    return count;
}

std::string WordsOfName(std::string name) {
    std::replace(name.begin(), name.end(), '-', kSpace);
    std::replace(name.begin(), name.end(), '_', kSpace);
    return Trim(ToDeviceText(name));
}

// A character the device has no form for, said by its number.
std::string NumberedCharacter(std::uint32_t codePoint) {
    return "character " + std::to_string(codePoint);
}

// Letters only, all of them capitals ("A", and "AE" for the one letter Æ).
bool IsCapital(const std::string& said) {
    return !said.empty() &&
           std::all_of(said.begin(), said.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string CapitalAsAsked(const std::string& letter, Capitals capitals) {
    switch (capitals) {
        case Capitals::kSpell: return "capital " + letter;
        case Capitals::kRaisePitch: return kRaisePitch + letter + kRestorePitch;
        case Capitals::kNone: break;
    }
    return letter;
}

// The keypad's keys: "kp-" and the key's name or symbol ("kp-enter", "kp--").
constexpr const char* kKeypadPrefix = "kp-";

bool IsKeypadKey(const std::string& part) {
    return part.size() > std::strlen(kKeypadPrefix) && part.rfind(kKeypadPrefix, 0) == 0;
}

std::string KeypadKeyToSay(const std::string& part) {
    struct KeypadSymbol {
        const char* key;
        const char* name;
    };
    static constexpr KeypadSymbol kOperators[] = {
        {"*", "multiply"}, {"+", "plus"}, {"-", "minus"}, {"/", "divide"}, {".", "decimal"},
    };
    const std::string key = part.substr(std::strlen(kKeypadPrefix));
    for (const KeypadSymbol& symbol : kOperators) {
        if (key == symbol.key) return std::string("keypad ") + symbol.name;
    }
    return "keypad " + (CodePointCount(key) == 1 ? CharacterToSay(key) : WordsOfName(key));
}

}  // namespace

PunctuationLevel PunctuationLevelOf(const std::string& mode) {
    if (mode == "some") return PunctuationLevel::kSome;
    if (mode == "most") return PunctuationLevel::kMost;
    if (mode == "all") return PunctuationLevel::kAll;
    return PunctuationLevel::kNone;
}

Capitals CapitalsOf(const std::string& mode) {
    if (mode == "spell") return Capitals::kSpell;
    if (mode == "icon") return Capitals::kRaisePitch;
    return Capitals::kNone;
}

std::string ToDeviceText(const std::string& utf8, PunctuationLevel level) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        AppendDeviceForm(NextCodePoint(utf8, &i), level, &out);
    }
    return CollapseSpaces(out);
}

std::vector<SpokenItem> SpokenItemsOfSsml(const std::string& ssml, const TextOptions& options) {
    ItemCollector items(options);
    TagEnds tagEnds(ssml);
    std::size_t i = 0;
    while (i < ssml.size()) {
        const char c = ssml[i];
        if (c == '&') {
            std::string decoded;
            if (DecodeEntity(ssml, &i, &decoded)) {
                items.AddText(decoded);
                continue;
            }
            items.AddText("&");
            ++i;
        } else if (c != '<') {
            const std::size_t next = ssml.find_first_of("<&", i);
            const std::size_t end = next == std::string::npos ? ssml.size() : next;
            items.AddText(ssml.substr(i, end - i));
            i = end;
        } else if (StartsWithAt(ssml, i, "<!--")) {
            i = PastTerminator(ssml, i + 4, "-->");
        } else if (StartsWithAt(ssml, i, "<![CDATA[")) {
            const std::size_t start = i + 9;
            const std::size_t end = ssml.find("]]>", start);
            items.AddText(
                ssml.substr(start, (end == std::string::npos ? ssml.size() : end) - start));
            i = end == std::string::npos ? ssml.size() : end + 3;
        } else if (StartsWithAt(ssml, i, "<?") || StartsWithAt(ssml, i, "<!")) {
            i = PastTerminator(ssml, i + 2, ">");
        } else {
            const std::size_t end = tagEnds.At(i);
            if (end == std::string::npos) {  // a lone '<' is text
                items.AddText("<");
                ++i;
                continue;
            }
            const Tag tag = ParseTag(ssml.substr(i + 1, end - i - 1));
            if (tag.element == "mark" && !tag.closing && tag.hasName) {
                items.AddMark(tag.nameAttribute);
            } else if (SeparatesWords(tag.element)) {
                items.AddSeparator();
            }
            i = end + 1;
        }
    }
    return items.Finish();
}

std::string CharacterToSay(const std::string& utf8Character, Capitals capitals) {
    if (utf8Character == "\t") return "tab";
    std::size_t end = 0;
    std::uint32_t only = 0;
    bool single = false;
    if (!utf8Character.empty()) {
        const std::optional<std::uint32_t> first = NextCodePoint(utf8Character, &end);
        single = first.has_value() && end == utf8Character.size();
        only = first.value_or(0);
    }
    if (single) {
        if (const SymbolName* symbol = SymbolNameOf(only)) return symbol->name;
    }
    const std::string said = Trim(ToDeviceText(utf8Character));
    if (said.size() == 1) {  // a typographic form of an ASCII symbol
        if (const SymbolName* symbol = SymbolNameOf(static_cast<unsigned char>(said[0]))) {
            return symbol->name;
        }
    }
    if (said.empty() && single) return NumberedCharacter(only);
    return IsCapital(said) ? CapitalAsAsked(said, capitals) : said;
}

std::string KeyToSay(const std::string& keyName, Capitals capitals) {
    if (CodePointCount(keyName) == 1) return CharacterToSay(keyName, capitals);
    // Modifiers are joined to the key by '_': "control_alt_delete".
    std::string said;
    std::size_t start = 0;
    while (start <= keyName.size()) {
        std::size_t end = keyName.find('_', start);
        if (end == std::string::npos) end = keyName.size();
        const std::string part = keyName.substr(start, end - start);
        const std::string words = CodePointCount(part) == 1 ? CharacterToSay(part, capitals)
                                  : IsKeypadKey(part)       ? KeypadKeyToSay(part)
                                                            : WordsOfName(part);
        if (!words.empty()) said += (said.empty() ? "" : " ") + words;
        start = end + 1;
    }
    return said;
}

std::string SoundIconToSay(const std::string& iconName) { return WordsOfName(iconName); }

}  // namespace nivora::speechd

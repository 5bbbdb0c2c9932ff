// The settings-file seam on POSIX: an INI reader of our own that answers as
// the Windows profile functions (GetPrivateProfileIntA/StringA) do, so that
// a settings file means the same thing to both builds.
//
// How the Windows reader sees a file, and so how this one does:
// - Lines end at every CR or LF; a UTF-8 byte-order mark at the start is
//   skipped. Blanks are space, tab, VT, FF and Ctrl-Z (0x1A); a line of
//   blanks only is ignored.
// - A line whose first non-blank byte is '[' and that holds a ']' after it
//   opens a section named by what lies between the '[' and the last ']'.
//   Any other line is an entry: a name, then after the first '=' its value;
//   without '=' the entry has a name and no value. There are no comments:
//   ";Volume=3" is an entry named ";Volume".
// - Names and values lose their blanks at both ends and end at a NUL byte.
//   Names match without regard to ASCII case.
// - Only the first section of a name is searched, and in it the first entry
//   of the key wins, even one without a value, which then hides later ones.
// - A value, or a default text, that begins and ends with the same quote
//   (' or ") loses both quotes when the destination holds it whole. When
//   the destination is too small, only the opening quote goes; when its
//   capacity is exactly the length after the opening quote, the cut already
//   took the closing quote and the removal takes the last character too
//   (so quotes around 127 characters leave 126). A default text first loses
//   its trailing spaces (all but a first character).
// - A number is read from the value taken as a text by the rules above into
//   30 bytes, so from its first 29 characters: control bytes
//   and blanks skipped, one '+' or '-', a "0x", "0o" or "0b" prefix for
//   bases 16, 8 and 2, then digits until the first that does not belong,
//   wrapping modulo 2^32. An empty value gives the default; a value with no
//   digits gives 0.
//
// Lines of any length are read in fixed storage: of each name only the first
// kNameCapacity bytes are kept (a longer name matches no key), of each value
// the first kTextCapacity bytes, but the real length and last byte of each
// are tracked, so blanks and quotes far down a long line count as they do on
// Windows. A read error ends the file where it happened. The path is opened
// as given: unlike on Windows, a bare file name is not looked for in a
// system folder.
//
// Only a regular file is read, and only a regular file is opened: what else
// a path names is answered as the Windows reader answers it (see Opening),
// without opening it, since opening a FIFO waits for a writer, reading a
// device such as /dev/zero may never end, and opening some devices has
// effects of its own. A missing file, a FIFO or a device reads as an empty
// file; a folder, a path through a missing folder, or a file that cannot be
// opened is no file at all, and every default text comes back only trimmed,
// not unquoted. The file is opened without blocking all the same and looked
// at again once open, in case the path changed in between.
//
// All the keys of one ProfileRead are answered from a single pass over the
// file: a section line is matched against the section names asked for, an
// entry line against the keys still wanted in the section being read, and
// reading stops once the last key is answered. The file is read no further
// than the size it had when it was opened (a file that grows meanwhile, a
// log being written, ends there), but to that size however large: the
// Windows reader reads the file whole and finds a key tens of megabytes
// down, so stopping sooner would change answers. Lines are taken apart a run
// of bytes at a time with memchr and friends, not byte by byte.
//
// Divisions: character classes; Stretch (one name or value of a line);
// LineState (one line); opening a path and IniFile (bytes to lines); copying
// a value or default out; number parsing; answering a query; the lookup; the
// seam.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include "common/text.h"
#include "platform/profile.h"

namespace nivora::platform {

namespace {

// Longer than any section or key the driver asks for.
constexpr std::size_t kNameCapacity = 64;
// Longer than any text field the driver fills (128 bytes).
constexpr std::size_t kTextCapacity = 512;
// The Windows reader parses a number from a text read into a 30-character buffer.
constexpr std::size_t kNumberTextCapacity = 30;
constexpr std::size_t kChunkSize = 4096;

constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

// ---- character classes ----

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1A;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// ---- one name or value of a line ----

// The bytes of a name or value as they arrive, a run at a time, seen as the
// Windows reader sees them once the line is whole: blanks dropped at both
// ends, then cut at the first NUL. The first kCapacity bytes are kept; the
// length and the last byte are known however long the stretch grows. Runs
// are searched with the C library's memchr and friends rather than byte by
// byte, which keeps a long line cheap.
template <std::size_t kCapacity>
class Stretch {
public:
    // Empty again; the kept bytes are left as they are, since only the
    // first Kept() of them are ever read.
    void Clear() {
        count_ = 0;
        length_ = 0;
        cut_ = false;
        last_ = '\0';
        previous_ = '\0';
    }

    void Add(const unsigned char* bytes, std::size_t size) {
        if (cut_) return;   // nothing after the first NUL counts
        if (count_ == 0) {  // leading blanks
            while (size > 0 && IsBlank(*bytes)) {
                ++bytes;
                --size;
            }
        }
        if (size == 0) return;
        if (count_ < kCapacity) {
            const std::size_t room = kCapacity - count_;
            std::memcpy(bytes_ + count_, bytes, size < room ? size : room);
        }
        if (CutAtNul(bytes, size)) return;
        NoteLastNonBlank(bytes, size);
        count_ += size;
        previous_ = static_cast<char>(bytes[size - 1]);
    }

    std::size_t Length() const { return length_; }
    // How many of the first Length() bytes are kept in Bytes().
    std::size_t Kept() const { return length_ < kCapacity ? length_ : kCapacity; }
    const char* Bytes() const { return bytes_; }
    // The last byte of the text; meaningful only when Length() > 0.
    char Last() const { return last_; }

    // Whether the text is `name`, of `length` bytes, without regard to ASCII case.
    bool EqualsIgnoringCase(const char* name, std::size_t length) const {
        if (length != length_ || length > kCapacity) return false;
        if (std::memcmp(bytes_, name, length) == 0) return true;  // the usual spelling
        for (std::size_t i = 0; i < length; ++i) {
            if (LowerAscii(bytes_[i]) != LowerAscii(name[i])) return false;
        }
        return true;
    }

private:
    // The text ends before the first NUL, blanks and all.
    bool CutAtNul(const unsigned char* bytes, std::size_t size) {
        const auto* nul = static_cast<const unsigned char*>(std::memchr(bytes, '\0', size));
        if (nul == nullptr) return false;
        cut_ = true;
        const auto before = static_cast<std::size_t>(nul - bytes);
        length_ = count_ + before;
        last_ = before > 0 ? static_cast<char>(nul[-1]) : previous_;
        return true;
    }

    void NoteLastNonBlank(const unsigned char* bytes, std::size_t size) {
        std::size_t end = size;
        while (end > 0 && IsBlank(bytes[end - 1])) --end;
        if (end == 0) return;
        length_ = count_ + end;
        last_ = static_cast<char>(bytes[end - 1]);
    }

    char bytes_[kCapacity] = {};
    std::size_t count_ = 0;   // bytes added after the leading blanks
    std::size_t length_ = 0;  // of the text: to the last non-blank byte, or to the first NUL
    bool cut_ = false;        // a NUL was added
    char last_ = '\0';        // the text's last byte
    char previous_ = '\0';    // the last byte added
};

using NameStretch = Stretch<kNameCapacity>;
using TextStretch = Stretch<kTextCapacity>;

// ---- one line ----

// One line, fed a run of bytes at a time. Every byte after the leading
// blanks goes to the entry's name (up to the first '=') or its value; if the
// line began with '[', every byte after it also goes to the section name,
// whose state is kept as it stood at each ']' so that the last ']' closes it.
class LineState {
public:
    void Clear() {
        started_ = bracketLine_ = closed_ = hasValue_ = false;
        openSection_.Clear();
        closedSection_.Clear();
        name_.Clear();
        value_.Clear();
    }

    void Add(const unsigned char* bytes, std::size_t size) {
        if (!started_) {
            while (size > 0 && IsBlank(*bytes)) {
                ++bytes;
                --size;
            }
            if (size == 0) return;
            started_ = true;
            if (*bytes == '[') {  // the name of an entry, but not of a section, has it
                bracketLine_ = true;
                AddToEntry(bytes, 1);
                ++bytes;
                --size;
            }
        }
        if (bracketLine_) AddToSection(bytes, size);
        AddToEntry(bytes, size);
    }

    bool IsEmpty() const { return !started_; }
    bool IsSection() const { return bracketLine_ && closed_; }
    const NameStretch& SectionName() const { return closedSection_; }
    const NameStretch& EntryName() const { return name_; }
    bool HasValue() const { return hasValue_; }
    const TextStretch& Value() const { return value_; }

private:
    void AddToSection(const unsigned char* bytes, std::size_t size) {
        const auto* close = static_cast<const unsigned char*>(memrchr(bytes, ']', size));
        if (close == nullptr) {
            openSection_.Add(bytes, size);
            return;
        }
        const auto before = static_cast<std::size_t>(close - bytes);
        openSection_.Add(bytes, before);
        closedSection_ = openSection_;
        closed_ = true;
        openSection_.Add(close, size - before);
    }

    void AddToEntry(const unsigned char* bytes, std::size_t size) {
        if (!hasValue_) {
            const auto* equals = static_cast<const unsigned char*>(std::memchr(bytes, '=', size));
            if (equals == nullptr) {
                name_.Add(bytes, size);
                return;
            }
            const auto before = static_cast<std::size_t>(equals - bytes);
            name_.Add(bytes, before);
            hasValue_ = true;
            bytes += before + 1;
            size -= before + 1;
        }
        value_.Add(bytes, size);
    }

    bool started_ = false;      // a non-blank byte seen
    bool bracketLine_ = false;  // the first non-blank byte was '['
    bool closed_ = false;       // a ']' followed it
    bool hasValue_ = false;     // an '=' seen
    NameStretch openSection_;
    NameStretch closedSection_;
    NameStretch name_;
    TextStretch value_;
};

// ---- opening a path, bytes to lines ----

// How the Windows reader takes a path: a file it reads; a missing file in a
// folder that exists, or what opens without being a file (a FIFO, a device),
// as an empty file; anything it cannot open at all (a folder, a path through
// a missing folder or through a file, a file it may not read), as no file,
// whose default texts it then hands back trimmed but not unquoted.
enum class Opening : std::uint8_t { kFile, kEmpty, kUnopenable };

// Whether the folder that `path` names its file in exists. Its name is
// copied out into storage of the reader's own (one call at a time).
bool FolderExists(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return true;  // the current folder
    static char folder[PATH_MAX];
    const auto length = slash == path ? std::size_t{1} : static_cast<std::size_t>(slash - path);
    if (length >= sizeof folder) return false;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    struct stat status {};
    return stat(folder, &status) == 0 && S_ISDIR(status.st_mode);
}

// What `path` is, before anything opens it.
Opening LookAt(const char* path) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return errno == ENOENT && FolderExists(path) ? Opening::kEmpty : Opening::kUnopenable;
    }
    if (S_ISDIR(status.st_mode)) return Opening::kUnopenable;
    return S_ISREG(status.st_mode) ? Opening::kFile : Opening::kEmpty;
}

// Opens the regular file at `path` for reading and tells its size; -1 when
// it cannot be opened, or was replaced by something else since LookAt.
int OpenRegularFile(const char* path, std::uint64_t& size) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return fd;
}

// The file, read in chunks with POSIX read(2), no further than the size it
// had when opened, and handed out a line at a time.
class IniFile {
public:
    explicit IniFile(const char* path) : opening_(LookAt(path)) {
        if (opening_ == Opening::kFile) {
            fd_ = OpenRegularFile(path, unread_);
            if (fd_ < 0) opening_ = Opening::kUnopenable;
        }
        atEnd_ = fd_ < 0;
        // Enough of the file to see a byte-order mark, if it starts with one.
        while (end_ < sizeof kUtf8Bom && ReadMore()) continue;
        if (end_ >= sizeof kUtf8Bom && std::memcmp(chunk_, kUtf8Bom, sizeof kUtf8Bom) == 0) {
            position_ = sizeof kUtf8Bom;
        }
    }
    ~IniFile() {
        if (fd_ >= 0) close(fd_);
    }
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Whether the Windows reader could open the path at all, and whether it
    // is a file with lines to read rather than an empty one (see Opening).
    bool Opened() const { return opening_ != Opening::kUnopenable; }
    bool IsFile() const { return opening_ == Opening::kFile; }

    // The next line that is not blank; false at the end of the file.
    bool NextLine(LineState& line) {
        line.Clear();
        while (position_ < end_ || Fill()) {
            const std::size_t newline = NextInChunk('\n', newlineAt_);
            const std::size_t carriageReturn = NextInChunk('\r', returnAt_);
            const std::size_t stop = newline < carriageReturn ? newline : carriageReturn;
            line.Add(chunk_ + position_, stop - position_);
            position_ = stop;
            if (stop == end_) continue;  // the line goes on in the next chunk
            ++position_;                 // the line end
            if (!line.IsEmpty()) return true;
        }
        return !line.IsEmpty();
    }

private:
    static constexpr std::size_t kNotSought = ~std::size_t{0};

    // Where the next byte `c` lies in the chunk, at or after position_ (end_
    // when there is none). The answer is kept in `at` until position_ passes
    // it, so that a chunk of many short lines ending in the other line-end
    // byte is not searched to its end again for every line.
    std::size_t NextInChunk(unsigned char c, std::size_t& at) {
        if (at == kNotSought || at < position_) {
            const void* found = std::memchr(chunk_ + position_, c, end_ - position_);
            at = found == nullptr
                     ? end_
                     : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - chunk_);
        }
        return at;
    }

    // The next chunk; false at the end of the file. One read(2) a chunk, so
    // that a search that ends early reads no further than it needs.
    bool Fill() {
        position_ = 0;
        end_ = 0;
        return ReadMore();
    }

    // Appends what one read(2) gives to the chunk; false at the end of the file.
    bool ReadMore() {
        if (atEnd_ || unread_ == 0) return false;
        const std::size_t room = kChunkSize - end_;
        const std::size_t asked = unread_ < room ? static_cast<std::size_t>(unread_) : room;
        ssize_t got;
        do {
            got = read(fd_, chunk_ + end_, asked);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {  // the end, or a read error, which ends the file too
            atEnd_ = true;
            return false;
        }
        end_ += static_cast<std::size_t>(got);
        unread_ -= static_cast<std::uint64_t>(got);
        newlineAt_ = returnAt_ = kNotSought;
        return true;
    }

    Opening opening_;
    std::uint64_t unread_ = 0;  // of the size the file had when opened
    int fd_ = -1;
    bool atEnd_ = true;
    unsigned char chunk_[kChunkSize];  // the first end_ bytes are the file's
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    std::size_t newlineAt_ = kNotSought;  // see NextInChunk
    std::size_t returnAt_ = kNotSought;
};

// ---- copying a value or default out ----

// Copies a text of `length` bytes, of which the first `kept` are at `bytes`
// and the last is `last`, into `destination` of `capacity` (> 0) bytes:
// cut to capacity - 1 and terminated, a matching pair of quotes removed.
void CopyUnquoted(const char* bytes, std::size_t kept, std::size_t length, char last,
                  char* destination, std::size_t capacity) {
    std::size_t start = 0;
    const bool quoted = length >= 2 && IsQuote(bytes[0]) && last == bytes[0];
    if (quoted) start = 1;
    const std::size_t remaining = length - start;
    std::size_t count = remaining < capacity - 1 ? remaining : capacity - 1;
    if (start + count > kept) count = kept - start;
    std::memmove(destination, bytes + start, count);
    destination[count] = '\0';
    // The closing quote was copied only when the whole rest fitted; the
    // Windows reader drops the last character in either case.
    if (quoted && capacity >= remaining && count > 0) destination[count - 1] = '\0';
}

void CopyValue(const TextStretch& value, char* destination, std::size_t capacity) {
    CopyUnquoted(value.Bytes(), value.Kept(), value.Length(), value.Last(), destination, capacity);
}

// The default is the destination's own text, and the Windows reader hands
// it back cut to its first kTextCapacity - 1 bytes (the driver's are at most
// 127) and to the destination, without its trailing spaces (all but a first
// character); with a file to read, it then goes through the same copy as a
// value, which may remove a pair of quotes. All of it in place: the text
// only ever gets shorter or moves towards its start.
void RestoreDefault(char* text, std::size_t capacity, bool unquote) {
    const std::size_t limit = (capacity < kTextCapacity ? capacity : kTextCapacity) - 1;
    std::size_t length = strnlen(text, limit);
    while (length > 1 && text[length - 1] == ' ') --length;
    if (unquote && length > 0) {
        CopyUnquoted(text, length, length, text[length - 1], text, capacity);
        return;
    }
    text[length] = '\0';
}

// ---- number parsing ----

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

// The number at the start of `text`, as the Windows reader converts it:
// leading control bytes skipped, a sign, a base prefix, then digits of that
// base, wrapping modulo 2^32; 0 when no digit follows.
std::uint32_t ParseNumber(const char* text) {
    const char* p = text;
    while (*p != '\0' && static_cast<unsigned char>(*p) <= ' ') ++p;
    bool negative = false;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        negative = true;
        ++p;
    }
    std::uint32_t base = 10;
    if (p[0] == '0') {
        if (p[1] == 'x') base = 16;
        if (p[1] == 'o') base = 8;
        if (p[1] == 'b') base = 2;
        if (base != 10) p += 2;
    }
    std::uint32_t total = 0;
    for (; *p != '\0'; ++p) {
        const int digit = DigitValue(*p);
        if (digit < 0 || static_cast<std::uint32_t>(digit) >= base) break;
        total = total * base + static_cast<std::uint32_t>(digit);
    }
    return negative ? 0u - total : total;
}

// ---- answering a query ----

// The key was found with this value.
void AnswerFromValue(ProfileQuery& query, const TextStretch& value) {
    if (query.kind == ProfileKind::kText) {
        if (query.capacity > 0) CopyValue(value, query.text, query.capacity);
        return;
    }
    char text[kNumberTextCapacity];
    CopyValue(value, text, sizeof text);
    if (text[0] != '\0') query.number = ParseNumber(text);  // an empty value gives the default
}

// The file, the section or the key is missing, or the key has no '='.
void AnswerWithDefault(ProfileQuery& query) {
    if (query.kind == ProfileKind::kText && query.capacity > 0) {
        RestoreDefault(query.text, query.capacity, true);
    }
}

// There is no file to search: every query gets its default. When the path
// is no file the Windows reader can open at all (see Opening), each default
// text comes back as it went in, only trimmed and cut.
void AnswerWithDefaults(ProfileQuery* queries, std::size_t count, bool opened) {
    for (std::size_t i = 0; i < count; ++i) {
        queries[i].found = false;
        if (queries[i].kind == ProfileKind::kText && queries[i].capacity > 0) {
            RestoreDefault(queries[i].text, queries[i].capacity, opened);
        }
    }
}

// ---- the lookup ----

// Up to this many queries are answered by one pass over the file: sets of
// them are the bits of a 32-bit mask.
constexpr std::size_t kQueriesPerPass = 32;
using QuerySet = std::uint32_t;
static_assert(kQueriesPerPass <= 8 * sizeof(QuerySet), "a query set holds every query of a pass");

// The lowest query of a set that is not empty.
std::size_t FirstOf(QuerySet set) { return static_cast<std::size_t>(__builtin_ctz(set)); }

bool SameNameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    }
    return *a == *b;
}

// The search for the keys of up to kQueriesPerPass queries, fed the file's
// lines in order. Only the first section of a name is searched for a key,
// and in it the first entry of the key wins, even one without a value,
// which then hides later ones. Queries whose sections have the same name
// are searched together: a section line is matched against each name once,
// and an entry line only against the keys of its length still wanted in the
// section being read.
class KeySearch {
public:
    KeySearch(ProfileQuery* queries, std::size_t count) : queries_(queries), unanswered_(count) {
        for (std::size_t i = 0; i < count; ++i) {
            queries[i].found = false;
            keyLengths_[i] = std::strlen(queries[i].key);
            sections_[SectionFor(queries[i].section)].waiting |= QuerySet{1} << i;
        }
    }

    bool Done() const { return unanswered_ == 0; }

    void Take(const LineState& line) {
        if (line.IsSection()) {
            EnterSection(line.SectionName());
        } else if (current_ != nullptr) {
            MatchEntry(line);
        }
    }

    // The end of the file: every query not yet answered gets its default.
    void Finish() {
        for (std::size_t s = 0; s < sectionCount_; ++s) AnswerRestWithDefaults(sections_[s]);
    }

private:
    struct Section {
        const char* name = nullptr;
        std::size_t length = 0;
        QuerySet waiting = 0;  // its queries not yet answered
        bool ended = false;    // its first section was read to its end
    };

    std::size_t SectionFor(const char* name) {
        // Callers mostly share one text per section, so pointers are compared first.
        for (std::size_t s = 0; s < sectionCount_; ++s) {
            if (sections_[s].name == name) return s;
        }
        for (std::size_t s = 0; s < sectionCount_; ++s) {
            if (SameNameIgnoringCase(sections_[s].name, name)) return s;
        }
        sections_[sectionCount_].name = name;
        sections_[sectionCount_].length = std::strlen(name);
        return sectionCount_++;
    }

    // A section line ends the section being read, and with it the search of
    // the queries still waiting there; it may begin the first section of
    // another name.
    void EnterSection(const NameStretch& name) {
        if (current_ != nullptr) {
            current_->ended = true;
            AnswerRestWithDefaults(*current_);
            current_ = nullptr;
        }
        for (std::size_t s = 0; s < sectionCount_; ++s) {
            Section& section = sections_[s];
            if (!section.ended && name.EqualsIgnoringCase(section.name, section.length)) {
                current_ = &section;
                SortByKeyLength(section.waiting);
                return;
            }
        }
    }

    // A key longer than a kept name matches no entry.
    void SortByKeyLength(QuerySet queries) {
        std::memset(byKeyLength_, 0, sizeof byKeyLength_);
        for (; queries != 0; queries &= queries - 1) {
            const std::size_t i = FirstOf(queries);
            if (keyLengths_[i] <= kNameCapacity) byKeyLength_[keyLengths_[i]] |= QuerySet{1} << i;
        }
    }

    void MatchEntry(const LineState& line) {
        const NameStretch& name = line.EntryName();
        const std::size_t length = name.Length();
        if (length > kNameCapacity) return;
        QuerySet& candidates = byKeyLength_[length];
        for (QuerySet left = candidates; left != 0; left &= left - 1) {
            const std::size_t i = FirstOf(left);
            if (!name.EqualsIgnoringCase(queries_[i].key, length)) continue;
            if (line.HasValue()) {
                AnswerFromValue(queries_[i], line.Value());
                queries_[i].found = true;
            } else {
                AnswerWithDefault(queries_[i]);
            }
            const QuerySet answered = ~(QuerySet{1} << i);
            candidates &= answered;
            current_->waiting &= answered;
            --unanswered_;
        }
    }

    void AnswerRestWithDefaults(Section& section) {
        for (QuerySet left = section.waiting; left != 0; left &= left - 1) {
            AnswerWithDefault(queries_[FirstOf(left)]);
            --unanswered_;
        }
        section.waiting = 0;
    }

    ProfileQuery* queries_;
    std::size_t unanswered_;
    std::size_t keyLengths_[kQueriesPerPass] = {};
    Section sections_[kQueriesPerPass];
    std::size_t sectionCount_ = 0;
    Section* current_ = nullptr;  // the section being read, if queries want it
    // The waiting queries of the current section, by the length of their key.
    QuerySet byKeyLength_[kNameCapacity + 1] = {};
};

// Answers `count` (at most kQueriesPerPass) queries, reading the file no
// further than the last answer needs.
void AnswerInOnePass(const char* path, ProfileQuery* queries, std::size_t count) {
    IniFile file(path);
    if (!file.IsFile()) {  // nothing to search
        AnswerWithDefaults(queries, count, file.Opened());
        return;
    }
    KeySearch search(queries, count);
    LineState line;
    while (!search.Done() && file.NextLine(line)) search.Take(line);
    search.Finish();
}

}  // namespace

// ---- the seam ----

void ProfileRead(const char* path, ProfileQuery* queries, std::size_t count) {
    for (std::size_t first = 0; first < count; first += kQueriesPerPass) {
        const std::size_t left = count - first;
        AnswerInOnePass(path, queries + first, left < kQueriesPerPass ? left : kQueriesPerPass);
    }
}

}  // namespace nivora::platform

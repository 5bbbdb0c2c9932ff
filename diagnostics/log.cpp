// The diagnostic log: the ring of recent events, the file and its rotation,
// and the line's traffic in the wire notation. The file goes through the
// platform's log-file seam (platform/log_file.h), which never waits on a
// reader and lets other processes share the file; the rest is plain C
// runtime calls (snprintf, getenv, time), so the DLL still needs nothing but
// KERNEL32.dll and msvcrt.dll.
//
// Divisions: the file (opening, one line under the lock, the cap);
// switching the log on; the ring; the entry points.
#include "diagnostics/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "common/device_bytes.h"
#include "common/text.h"
#include "common/wire_notation.h"
#include "diagnostics/log_state.h"
#include "platform/clock.h"
#include "platform/log_file.h"

#ifndef NIVORA_VERSION
#define NIVORA_VERSION "unknown"
#endif

namespace nivora::diagnostics {

namespace {

using log_internal::Event;
using log_internal::Source;

// Zero at load, before any code of the library runs.
log_internal::LogState state;

constexpr char kOldSuffix[] = ".old";
constexpr std::size_t kOldPathSize = kLogPathSize + sizeof kOldSuffix - 1;
// A write renders to at most this much; a longer one is cut (see wire_notation.h).
constexpr std::size_t kWireLineSize = 4096;

constexpr unsigned char kDelete = 0x7F;

std::uint64_t Now() { return platform::MonotonicMs(); }

// Log lines hold no control bytes, whatever a host passed in a port name or path.
void MakePrintable(char* text) {
    for (; *text != '\0'; ++text) {
        const auto byte = static_cast<unsigned char>(*text);
        if (byte < kFirstPrintable || byte == kDelete) *text = '?';
    }
}

// ---- the file ----

using platform::kNoLogFile;
using platform::LogOpenFailure;

// A line of the file: its time, two spaces, the longest text (a write in the
// wire notation) and the line end.
constexpr std::size_t kFileLineSize = kWireLineSize + 32;

bool FileIsOpen() { return state.file != kNoLogFile; }

// Follows the file and the wire switch, wherever either changes.
void RefreshWireFlag() { log_internal::wireLogged = FileIsOpen() && state.wire != 0; }

void CloseFile() {
    if (FileIsOpen()) platform::CloseLogFile(state.file);
    state.file = kNoLogFile;
    state.source = Source::kNone;
    state.linesLeftOut = 0;
    RefreshWireFlag();
}

// `text` as a line of the file, stamped `ms`; its length.
std::size_t FormatLine(char (&line)[kFileLineSize], std::uint64_t ms, const char* text) {
    const unsigned long sinceLoad = static_cast<unsigned long>(ms - state.loadMs);
    const int length = std::snprintf(line, sizeof line, "%9lu ms  %s\n", sinceLoad, text);
    if (length < 0) return 0;
    if (static_cast<std::size_t>(length) < sizeof line) return static_cast<std::size_t>(length);
    line[sizeof line - 2] = '\n';  // cut: the line still ends
    return sizeof line - 1;
}

// Empties the full file into <name>.old (an older .old goes), under the
// lock; the new file's first line says where the lines before it are.
bool MoveToOld() {
    char oldPath[kOldPathSize];
    std::snprintf(oldPath, sizeof oldPath, "%s%s", state.path, kOldSuffix);
    if (!platform::MoveLogContentTo(state.file, oldPath)) return false;
    char text[kOldPathSize + 64];
    std::snprintf(text, sizeof text, "log continued; the lines before are in %s", oldPath);
    MakePrintable(text);
    static char line[kFileLineSize];
    const std::size_t length = FormatLine(line, Now(), text);
    return platform::AppendToLogFile(state.file, line, length);
}

// Appends a line under the lock, first moving a file it would take past the
// cap to .old. The size is the file's own, so the cap holds whoever else
// writes to it. A reason when it could not be written.
const char* PutLocked(const char* line, std::size_t length) {
    std::uint64_t size = 0;
    if (!platform::LogFileSize(state.file, size)) return "cannot be written";
    if (size + length > kLogFileCapBytes && !MoveToOld()) {
        return "is full and its .old cannot be written";
    }
    return platform::AppendToLogFile(state.file, line, length) ? nullptr : "cannot be written";
}

// Says how many lines were left out while another process held the lock.
const char* PutLeftOutNote() {
    char text[96];
    std::snprintf(text, sizeof text, "lines left out while another program held the file: %lu",
                  static_cast<unsigned long>(state.linesLeftOut));
    static char line[kFileLineSize];
    const char* failure = PutLocked(line, FormatLine(line, Now(), text));
    if (failure == nullptr) state.linesLeftOut = 0;
    return failure;
}

// One whole line of the file, written at once: whoever reads the log may be
// looking for the moment the synthesizer fell silent. A line that cannot
// have the lock in time is left out (and counted), so that no other process
// holds the host up; a file that cannot be written switches the log off.
void AppendLine(const char* line, std::size_t length) {
    if (!FileIsOpen() || length == 0) return;
    if (!platform::LockLogFile(state.file)) {
        ++state.linesLeftOut;
        return;
    }
    const char* failure = state.linesLeftOut != 0 ? PutLeftOutNote() : nullptr;
    if (failure == nullptr) failure = PutLocked(line, length);
    platform::UnlockLogFile(state.file);
    if (failure == nullptr) return;
    CloseFile();  // a full disk or a vanished folder: the ring says why
    Record("log off: %s %s", state.path, failure);
}

void WriteLine(std::uint64_t ms, const char* text) {
    if (!FileIsOpen()) return;
    static char line[kFileLineSize];
    AppendLine(line, FormatLine(line, ms, text));
}

void WriteHeader() {
    char date[32] = "(date unknown)";
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local != nullptr)
        static_cast<void>(std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", local));
    // Without a time of its own: the events replayed after it are older.
    char header[128];
    const int length = std::snprintf(
        header, sizeof header,
        "---- nivora diagnostic log, %s; times are ms since the library was loaded\n", date);
    if (length > 0) AppendLine(header, static_cast<std::size_t>(length));
}

// An event of the ring as a line of the file. Its text is made printable
// only here: while the log is off, keeping an event costs no pass over it.
void WriteEvent(Event& event) {
    if (!FileIsOpen()) return;
    MakePrintable(event.text);
    WriteLine(event.ms, event.text);
}

// ---- switching the log on ----

// The ring's events, oldest first.
void ReplayRing() {
    const std::uint32_t first = (state.ringNext + kRingEvents - state.ringCount) % kRingEvents;
    for (std::uint32_t i = 0; i < state.ringCount && FileIsOpen(); ++i) {
        WriteEvent(state.ring[(first + i) % kRingEvents]);
    }
}

const char* SourceName(Source source) {
    return source == Source::kEnvironment ? kLogEnvironmentVariable : "LogFile in the settings";
}

// A path that fills its buffer may have been cut by the settings reader,
// and a cut path names another file: it is not opened.
bool PathFits(const char* path) { return path[0] != '\0' && std::strlen(path) < kLogPathSize - 1; }

enum class SwitchOutcome : std::uint8_t { kOn, kNotAFile, kCannotOpen, kWritingFailed };

// Opens `path` and writes the ring into it first; the log is on only when
// this answers kOn. A name too long counts as one that cannot be opened.
SwitchOutcome SwitchOn(const char* path, Source source) {
    if (!PathFits(path)) return SwitchOutcome::kCannotOpen;
    if (path != state.path) std::snprintf(state.path, sizeof state.path, "%s", path);
    LogOpenFailure failure = LogOpenFailure::kNone;
    state.file = platform::OpenLogFile(state.path, failure);
    RefreshWireFlag();
    if (!FileIsOpen()) {
        return failure == LogOpenFailure::kNotAFile ? SwitchOutcome::kNotAFile
                                                    : SwitchOutcome::kCannotOpen;
    }
    state.source = source;
    WriteHeader();
    ReplayRing();
    if (!FileIsOpen()) return SwitchOutcome::kWritingFailed;  // AppendLine said why
    Record("log on: %s (from %s), wire %s", state.path, SourceName(source),
           state.wire != 0 ? "on" : "off");
    return SwitchOutcome::kOn;
}

// The ring's line that says why the log file did not open; `named` tells
// what named it.
void RecordNotOn(SwitchOutcome outcome, const char* path, const char* named) {
    if (outcome == SwitchOutcome::kNotAFile) {
        Record("log file %s (%s) is not a regular file: log off", path, named);
    } else if (outcome == SwitchOutcome::kCannotOpen) {
        Record("log file %s (%s) cannot be opened: log off", path, named);
    }
}

// NIVORA_LOG is read at load, but its file is opened only with the first
// event after it: the loader's lock is held while the library loads, and
// the runtime's file calls are better made outside it.
void OpenPendingLog() {
    state.openPending = 0;
    const SwitchOutcome outcome = SwitchOn(state.path, Source::kEnvironment);
    if (outcome == SwitchOutcome::kOn) return;
    CloseFile();
    RecordNotOn(outcome, state.path, "from NIVORA_LOG");
}

}  // namespace

log_internal::LogState& log_internal::State() { return state; }
bool log_internal::wireLogged = false;

namespace {

// ---- the ring ----

// The ring's next slot, stamped now; the event is kept once its text is in.
Event& TakeSlot() {
    if (state.openPending != 0) OpenPendingLog();
    Event& event = state.ring[state.ringNext];
    event.ms = Now();
    return event;
}

void Keep(Event& event) {
    state.ringNext = (state.ringNext + 1) % kRingEvents;
    if (state.ringCount < kRingEvents) ++state.ringCount;
    WriteEvent(event);
}

}  // namespace

// ---- the entry points ----

void Record(const char* format, ...) {
    Event& event = TakeSlot();
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(event.text, sizeof event.text, format, arguments);
    va_end(arguments);
    // Some runtimes leave a cut text unterminated.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof event.text) {
        event.text[sizeof event.text - 1] = '\0';
    }
    Keep(event);
}

void RecordText(const char* text) {
    Event& event = TakeSlot();
    CopyText(event.text, text);
    Keep(event);
}

void RecordJoined(const char* before, const char* text, const char* after) {
    Event& event = TakeSlot();
    std::size_t length = 0;
    for (const char* piece : {before, text, after}) {
        const std::size_t room = sizeof event.text - 1 - length;
        const std::size_t taken = strnlen(piece, room);
        std::memcpy(event.text + length, piece, taken);
        length += taken;
    }
    event.text[length] = '\0';
    Keep(event);
}

void RecordWrite(const std::uint8_t* bytes, std::uint32_t written, std::uint32_t asked) {
    if (!WireIsLogged() || written == 0) return;
    static char line[kWireLineSize];
    constexpr char kPrefix[] = "wrote ";
    constexpr std::size_t kShortNoteSize = 80;
    std::memcpy(line, kPrefix, sizeof kPrefix);
    std::size_t length = sizeof kPrefix - 1;
    length +=
        RenderWireNotation(bytes, written, line + length, sizeof line - length - kShortNoteSize);
    if (written < asked) {
        std::snprintf(line + length, sizeof line - length,
                      " (%lu of %lu bytes; the line held the rest back)",
                      static_cast<unsigned long>(written), static_cast<unsigned long>(asked));
    }
    WriteLine(Now(), line);
}

void RecordRead(std::uint8_t byte) {
    if (!WireIsLogged()) return;
    char line[64];
    if (byte <= kHighestIndexByte) {
        std::snprintf(line, sizeof line, "read mark %u", static_cast<unsigned>(byte));
    } else {
        std::snprintf(line, sizeof line, "read <x%02x>, not a mark: dropped",
                      static_cast<unsigned>(byte));
    }
    WriteLine(Now(), line);
}

void StartAtLoad(const char* libraryPath) {
    state.loadMs = Now();
    Record("load %s, version %s", libraryPath, NIVORA_VERSION);
    const char* path = std::getenv(kLogEnvironmentVariable);
    if (path == nullptr || path[0] == '\0') return;
    // Too long: as good as a file that cannot be opened.
    if (!PathFits(path)) {
        Record("log file named by %s is too long: log off", kLogEnvironmentVariable);
        return;
    }
    std::snprintf(state.path, sizeof state.path, "%s", path);
    state.openPending = 1;
}

void ApplySettings(const char* logFile, std::uint32_t logWire) {
    if (state.openPending != 0) OpenPendingLog();
    const std::int32_t wire = logWire == 1 ? 1 : 0;
    const bool wireChanged = wire != state.wire;
    state.wire = wire;
    RefreshWireFlag();
    const bool named = logFile[0] != '\0';
    if (state.source == Source::kEnvironment) {
        if (named && std::strcmp(logFile, state.path) != 0) {
            Record("LogFile %s left aside: %s names the log", logFile, kLogEnvironmentVariable);
        }
        if (wireChanged) Record("wire %s (LogWire in the settings)", wire != 0 ? "on" : "off");
        return;
    }
    if (!named) {
        if (FileIsOpen()) RecordText("log off: the settings name no LogFile");
        CloseFile();
        return;
    }
    if (FileIsOpen() && std::strcmp(logFile, state.path) == 0) {
        if (wireChanged) Record("wire %s (LogWire in the settings)", wire != 0 ? "on" : "off");
        return;
    }
    if (FileIsOpen()) {
        Record("log continues in %s", logFile);
        CloseFile();
    }
    const SwitchOutcome outcome = SwitchOn(logFile, Source::kSettings);
    if (outcome == SwitchOutcome::kOn) return;
    CloseFile();
    RecordNotOn(outcome, logFile, "LogFile in the settings");
}

bool IsOn() {
    if (state.openPending != 0) OpenPendingLog();
    return FileIsOpen();
}

// A log that was never opened stays so: unload runs under the loader's lock.
void StopAtUnload() {
    state.openPending = 0;
    RecordText("unload");
    CloseFile();
}

}  // namespace nivora::diagnostics

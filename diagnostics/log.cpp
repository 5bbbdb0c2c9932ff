// The diagnostic log: the ring of recent events, the file and its rotation,
// and the line's traffic in the wire notation. Plain C runtime calls only
// (stdio, getenv, time), so the DLL still needs nothing but KERNEL32.dll and
// msvcrt.dll; the file gets a buffer of ours, so the runtime allocates none.
#include "diagnostics/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/device_bytes.h"
#include "common/text.h"
#include "common/wire_notation.h"
#include "diagnostics/log_state.h"
#include "platform/clock.h"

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

// Follows the file and the wire switch, wherever either changes.
void RefreshWireFlag() { log_internal::wireLogged = state.file != nullptr && state.wire != 0; }

void CloseFile() {
    if (state.file != nullptr) static_cast<void>(std::fclose(state.file));
    state.file = nullptr;
    state.source = Source::kNone;
    state.fileBytes = 0;
    RefreshWireFlag();
}

bool OpenFile() {
    state.file = std::fopen(state.path, "ab");
    RefreshWireFlag();
    if (state.file == nullptr) return false;
    static_cast<void>(std::setvbuf(state.file, state.fileBuffer, _IOFBF, sizeof state.fileBuffer));
    // Append mode starts at the end only once something is written; ask.
    static_cast<void>(std::fseek(state.file, 0, SEEK_END));
    const long size = std::ftell(state.file);
    state.fileBytes = size > 0 ? static_cast<std::uint32_t>(size) : 0;
    return true;
}

void Rotate();

// One line of the file, flushed at once: whoever reads the log may be
// looking for the moment the synthesizer fell silent.
void WriteLine(std::uint64_t ms, const char* text) {
    if (state.file == nullptr) return;
    const unsigned long sinceLoad = static_cast<unsigned long>(ms - state.loadMs);
    const int written = std::fprintf(state.file, "%9lu ms  %s\n", sinceLoad, text);
    if (written < 0 || std::fflush(state.file) != 0) {
        CloseFile();  // a full disk or a vanished folder: the log gives up silently
        return;
    }
    state.fileBytes += static_cast<std::uint32_t>(written);
    if (state.fileBytes >= kLogFileCapBytes) Rotate();
}

// The full file becomes <name>.old (an older .old goes), and a new one starts.
void Rotate() {
    char oldPath[kOldPathSize];
    std::snprintf(oldPath, sizeof oldPath, "%s%s", state.path, kOldSuffix);
    static_cast<void>(std::fclose(state.file));
    state.file = nullptr;
    static_cast<void>(std::remove(oldPath));
    static_cast<void>(std::rename(state.path, oldPath));
    const Source source = state.source;
    // Still full: the file could not be renamed (another program holds it),
    // and rotating again at every line would only spin.
    if (!OpenFile() || state.fileBytes >= kLogFileCapBytes) {
        CloseFile();
        return;
    }
    state.source = source;
    char line[kOldPathSize + 64];
    std::snprintf(line, sizeof line, "log continued; the lines before are in %s", oldPath);
    MakePrintable(line);
    WriteLine(Now(), line);
}

void WriteHeader() {
    char date[32] = "(date unknown)";
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local != nullptr)
        static_cast<void>(std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", local));
    // Without a time of its own: the events replayed after it are older.
    const int written = std::fprintf(
        state.file, "---- nivora diagnostic log, %s; times are ms since the library was loaded\n",
        date);
    if (written > 0) state.fileBytes += static_cast<std::uint32_t>(written);
}

// An event of the ring as a line of the file. Its text is made printable
// only here: while the log is off, keeping an event costs no pass over it.
void WriteEvent(Event& event) {
    if (state.file == nullptr) return;
    MakePrintable(event.text);
    WriteLine(event.ms, event.text);
}

// The ring's events, oldest first.
void ReplayRing() {
    const std::uint32_t first = (state.ringNext + kRingEvents - state.ringCount) % kRingEvents;
    for (std::uint32_t i = 0; i < state.ringCount && state.file != nullptr; ++i) {
        WriteEvent(state.ring[(first + i) % kRingEvents]);
    }
}

const char* SourceName(Source source) {
    return source == Source::kEnvironment ? kLogEnvironmentVariable : "LogFile in the settings";
}

// A path that fills its buffer may have been cut by the settings reader,
// and a cut path names another file: it is not opened.
bool PathFits(const char* path) { return path[0] != '\0' && std::strlen(path) < kLogPathSize - 1; }

// Opens `path` and writes the ring into it first. False when the file
// cannot be opened (or its name is too long); the log is off then.
bool SwitchOn(const char* path, Source source) {
    if (!PathFits(path)) return false;
    if (path != state.path) std::snprintf(state.path, sizeof state.path, "%s", path);
    if (!OpenFile()) return false;
    state.source = source;
    if (state.fileBytes >= kLogFileCapBytes) Rotate();
    WriteHeader();
    ReplayRing();
    if (state.file == nullptr) return false;
    Record("log on: %s (from %s), wire %s", state.path, SourceName(source),
           state.wire != 0 ? "on" : "off");
    return true;
}

// NIVORA_LOG is read at load, but its file is opened only with the first
// event after it: the loader's lock is held while the library loads, and
// the runtime's file calls are better made outside it.
void OpenPendingLog() {
    state.openPending = 0;
    if (!SwitchOn(state.path, Source::kEnvironment)) {
        CloseFile();
        Record("log file %s (from %s) cannot be opened: log off", state.path,
               kLogEnvironmentVariable);
    }
}

}  // namespace

log_internal::LogState& log_internal::State() { return state; }
bool log_internal::wireLogged = false;

namespace {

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
        if (state.file != nullptr) RecordText("log off: the settings name no LogFile");
        CloseFile();
        return;
    }
    if (state.file != nullptr && std::strcmp(logFile, state.path) == 0) {
        if (wireChanged) Record("wire %s (LogWire in the settings)", wire != 0 ? "on" : "off");
        return;
    }
    if (state.file != nullptr) {
        Record("log continues in %s", logFile);
        CloseFile();
    }
    if (!SwitchOn(logFile, Source::kSettings)) {
        CloseFile();
        Record("log file %s (LogFile in the settings) cannot be opened: log off", logFile);
    }
}

bool IsOn() {
    if (state.openPending != 0) OpenPendingLog();
    return state.file != nullptr;
}

// A log that was never opened stays so: unload runs under the loader's lock.
void StopAtUnload() {
    state.openPending = 0;
    RecordText("unload");
    CloseFile();
}

}  // namespace nivora::diagnostics

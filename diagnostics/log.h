// The diagnostic log: the one place where the driver tells anyone what it
// did, for the user whose synthesizer stays silent. The host hears nothing of
// it, and nothing the driver does or answers depends on it.
//
// Events (load, Open and the line's set-up, Close, StopSpeech, ReadSettings,
// failed writes, the device not answering) are always kept in a small ring in
// memory, formatted into fixed slots; nothing is allocated and no file is
// touched while the log is off. When the log is switched on (NIVORA_LOG at
// load, or [Diagnostics] LogFile in the settings file), the ring is written
// first, so the log shows what came before, and every event after it goes to
// the file too, one line each, flushed. With LogWire=1 every write to the
// line and every byte read from it are logged as well, in the wire notation
// (common/wire_notation.h). The file is capped: past kLogFileCapBytes it is
// renamed to <name>.old and started again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nivora::diagnostics {

constexpr std::size_t kRingEvents = 256;
constexpr std::size_t kEventTextSize = 240;  // one event's text, terminator included
// A log file's path, terminator included. A path that fills it (259
// characters, as a settings value cut to fit would) is not opened.
constexpr std::size_t kLogPathSize = 260;
constexpr std::uint32_t kLogFileCapBytes = 1024 * 1024;
constexpr char kLogEnvironmentVariable[] = "NIVORA_LOG";

// Records one event, formatted as by printf and cut to fit its slot, and
// stamped with the monotonic time. In the file, bytes that are not printable
// become '?'.
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Records a fixed text, as Record does but without formatting: for events
// as frequent as StopSpeech, where the formatter's code, cold after a long
// wait on the line, would cost microseconds.
void RecordText(const char* text);

// Records `before`, `text` and `after` joined, as Record("%s%s%s", ...) would
// but without the formatter: for the events of every Open, which name the
// port.
void RecordJoined(const char* before, const char* text, const char* after);

namespace log_internal {
// The log is on and LogWire=1; kept by log.cpp, read inline on every write.
extern bool wireLogged;
}  // namespace log_internal

// Whether the line's traffic is being logged (the log is on, LogWire=1).
// The link asks before it renders anything, so the traffic costs one load
// and a branch otherwise.
inline bool WireIsLogged() { return log_internal::wireLogged; }

// `written` of the `asked` bytes of one write reached the line.
void RecordWrite(const std::uint8_t* bytes, std::uint32_t written, std::uint32_t asked);

// A byte arrived from the device.
void RecordRead(std::uint8_t byte);

// At load: records the library's path and version, then switches the log on
// when NIVORA_LOG names a file. That file then holds for the library's life;
// the settings file may still switch the wire on.
void StartAtLoad(const char* libraryPath);

// The [Diagnostics] keys of a settings file: `logFile` empty switches the log
// off, a path switches it on (or over to that file); `logWire` 1 logs the
// line's traffic. A file that cannot be opened leaves the log off.
void ApplySettings(const char* logFile, std::uint32_t logWire);

// Whether a log file is open.
bool IsOn();

// At unload: records it and closes the file.
void StopAtUnload();

}  // namespace nivora::diagnostics

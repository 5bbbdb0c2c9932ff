// The emulated synthesizer (tools/emulator) as a test's far end: started on a
// fresh pseudo-terminal whose slave is linked inside the test's directory,
// its far end commanded through a control pipe there, its trace read from its
// stdout, and stopped by its process id.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace nivora::test {

// The emulator program of this build.
const char* EmulatorProgram();

// A trace line's words after its time stamp: the event itself.
std::string WithoutTimeStamp(const std::string& line);

class EmulatorProcess {
public:
    // Generous bounds: the sanitizer build starts and stops slowly.
    static constexpr Milliseconds kStartTimeout{10000};
    static constexpr Milliseconds kStopTimeout{10000};
    static constexpr Milliseconds kReadTimeout{10000};
    // A safety net passed as --timeout: the emulator ends itself should a test
    // die before it stops it. A --timeout in `arguments` takes its place.
    static constexpr const char* kLifetimeSeconds = "300";

    // Starts the emulator with --link <a new name in dir> --control <another>
    // --timeout kLifetimeSeconds, then `arguments`, and waits until it has
    // announced its pty and the link stands. Its stderr goes to a file in `dir`. Throws
    // std::runtime_error, with what the emulator said, when it does not start.
    EmulatorProcess(const TempDir& dir, const std::vector<std::string>& arguments = {});

    // The symbolic link to the slave: the port name the driver opens. The
    // emulator removes it when it stops.
    const std::string& Link() const { return link_; }
    // The slave the link points at: a new one after each acknowledged `return`.
    const std::string& SlavePath() const { return slavePath_; }
    // The named pipe the emulator takes far-end commands from.
    const std::string& ControlPath() const { return control_; }
    pid_t Pid() const { return process_.Pid(); }

    // The next line the emulator wrote (a trace line, or JSON with
    // --trace-json -); nothing at the end of its output or after `timeout`.
    std::optional<std::string> ReadLine(Milliseconds timeout = kReadTimeout);
    // Reads lines until one contains `words`; false when the output ends or
    // `timeout` runs out first.
    bool WaitForLine(const std::string& words, Milliseconds timeout = kReadTimeout);

    // Gives the emulator a far-end command ("stop-reading", "hold", "flicker",
    // "send 17 19", "vanish", "return", ...; see tools/emulator/README.md) and
    // reads its trace up to the command's acknowledgement, the line event
    // that names it (so the human trace must be on: not with --quiet or
    // --trace-json -). Returns
    // the acknowledgement's words after the time stamp ("line hold", or "line
    // hold refused: ..."), or nothing when none came within `timeout`. The
    // trace lines read on the way stay in Lines().
    std::optional<std::string> Command(const std::string& command,
                                       Milliseconds timeout = kReadTimeout);

    // Reads lines until `count` of all the lines read so far contain `words`,
    // those Command() read on the way to its acknowledgement included; false
    // when the output ends or `timeout` runs out first.
    bool WaitForLines(const std::string& words, std::size_t count,
                      Milliseconds timeout = kReadTimeout);

    // Sends `signal` to the emulator's own id, waits up to `timeout`, then
    // kills it; returns its exit status (0 for a clean SIGTERM or SIGINT).
    int Stop(int signal = SIGTERM, Milliseconds timeout = kStopTimeout);
    // The exit status when it ended by itself (--timeout) within `timeout`.
    std::optional<int> WaitExit(Milliseconds timeout = kStopTimeout);

    // Every line read so far, the "pty PATH" line first.
    const std::vector<std::string>& Lines() const { return lines_; }
    // Reads the rest of the output, for up to `timeout` in all (call it once
    // the emulator has ended), and returns every line, as Lines().
    const std::vector<std::string>& ReadToEnd(Milliseconds timeout = kStopTimeout);

    // Stops the emulator with SIGTERM and returns its trace after the pty
    // line, one event a line without the time stamp; the closing "exit ..."
    // line is left out.
    std::vector<std::string> StopAndReadTrace();

private:
    std::string link_;
    std::string control_;
    std::string errorsPath_;
    std::string slavePath_;
    ChildProcess process_;
    std::vector<std::string> lines_;
};

}  // namespace nivora::test

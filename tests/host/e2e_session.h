// The pieces of an end-to-end session: the emulated synthesizer on a
// pseudo-terminal, and a backend that runs the host tool against it, either
// natively over libnivora.so or as a Windows program over nivora.dll under
// Wine.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/emulator_process.h"
#include "tests/support/temp_dir.h"

namespace nivora::e2e {

using test::ChildProcess;
using test::Milliseconds;
using test::ReadFile;
using test::RunToEnd;
using test::SpawnOptions;
using test::TempDir;
using test::WriteFile;
// The emulated synthesizer on a fresh pty, stopped by its own id.
using Emulator = test::EmulatorProcess;

struct HostRun {
    int status = -1;
    std::vector<std::string> lines;  // stdout, one result a line
    std::string errors;              // stderr
};

class Backend {
public:
    virtual ~Backend() = default;
    // Makes the line at `link` reachable from the host; returns the port
    // text to open it by. Called once, before the first RunHost.
    virtual std::string AttachLine(const std::string& link) = 0;
    // A file path as the host hands it to the driver.
    virtual std::string HostPath(const std::string& path) const = 0;
    // The port text a host of this platform may write for `port` with the
    // line's options: "COM5:9600,n,8,1" on Windows, the path alone elsewhere.
    virtual std::string WithLineOptions(const std::string& port) const = 0;
    // A port text near `port` that names no port.
    virtual std::string NoPortNear(const std::string& port) const = 0;
    // Runs nivora-host over the library with `options`, then `commands`;
    // `environment` is added to the host's (paths in it as HostPath gives them).
    HostRun RunHost(const std::vector<std::string>& commands,
                    const std::vector<std::string>& options = {},
                    const std::map<std::string, std::string>& environment = {});
    // Runs `nivora-host --library LIBRARY find` with `arguments`.
    HostRun RunFind(const std::vector<std::string>& arguments);
    // Runs nivora-host with `arguments` alone.
    HostRun RunPlain(const std::vector<std::string>& arguments);
    // From now on the host (and, under Wine, the server that opens its
    // ports) runs through `runner`, a command that starts the rest of its
    // line with other rights (setpriv ...). Under Wine it must be called
    // before the first RunHost.
    void RunThrough(const std::vector<std::string>& runner) { runner_ = runner; }

    // What RunHost runs, its stdout and stderr going to `name`.out and
    // `name`.err in the session's folder, for a test that starts hosts of
    // its own (several at once, or with a bound of its own). Under Wine the
    // session's server is started first.
    SpawnOptions HostCommand(const std::vector<std::string>& commands,
                             const std::vector<std::string>& options,
                             const std::map<std::string, std::string>& environment,
                             const std::string& name);

protected:
    // The library as the host names it.
    virtual std::string Library() const = 0;
    // The host program with `arguments` through `runner`, its output going
    // to `name`.out and `name`.err.
    virtual SpawnOptions ProgramCommand(const std::vector<std::string>& runner,
                                        const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& environment,
                                        const std::string& name) = 0;

private:
    std::vector<std::string> runner_;
};

// The native host over libnivora.so.
std::unique_ptr<Backend> MakeNativeBackend(const TempDir& dir);
// nivora-host.exe over nivora.dll under Wine, in a prefix of its own.
std::unique_ptr<Backend> MakeWineBackend(const TempDir& dir);

// The text split at its newlines, each line without its newline.
std::vector<std::string> SplitLines(const std::string& text);

// The texts of a diagnostic log's lines, the time stamps left out (the
// header too).
std::vector<std::string> LogTexts(const std::string& path);

// The lines of `trace` whose first word is one of `kinds`.
std::vector<std::string> EventsOf(const std::vector<std::string>& trace,
                                  const std::vector<std::string>& kinds);

}  // namespace nivora::e2e

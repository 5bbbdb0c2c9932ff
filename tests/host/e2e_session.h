// The pieces of an end-to-end session: the emulated synthesizer on a
// pseudo-terminal, and a backend that runs the host tool against it, either
// natively over libnivora.so or as a Windows program over nivora.dll under
// Wine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "process.h"

namespace nivora::e2e {

// The emulator, started on a fresh pty whose slave is linked at `link`.
class Emulator {
public:
    Emulator(const TempDir& dir, const std::vector<std::string>& extraArguments);
    const std::string& link() const { return link_; }

    // Stops the emulator by its id and returns its trace, one event a line
    // without the time stamp; the closing `exit ...` line is left out.
    std::vector<std::string> Finish();

private:
    std::string link_;
    std::unique_ptr<ChildProcess> process_;
};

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
    // Runs nivora-host over the library with `options`, then `commands`.
    virtual HostRun RunHost(const std::vector<std::string>& commands,
                            const std::vector<std::string>& options = {}) = 0;
};

// The native host over libnivora.so.
std::unique_ptr<Backend> MakeNativeBackend(const TempDir& dir);
// nivora-host.exe over nivora.dll under Wine, in a prefix of its own.
std::unique_ptr<Backend> MakeWineBackend(const TempDir& dir);

// The lines of `trace` whose first word is one of `kinds`.
std::vector<std::string> EventsOf(const std::vector<std::string>& trace,
                                  const std::vector<std::string>& kinds);

}  // namespace nivora::e2e

// What the install tests share: programs run to their end with their output
// kept, an install of this build below a scratch root, and speech-dispatcher
// started on a configuration and a modules folder of the test's own, as a
// user's daemon is (its pid file where a user's daemon keeps it), stopped by
// the id in that file. Nothing is installed on this machine.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/emulator_process.h"
#include "tests/support/temp_dir.h"

namespace nivora::install {

using test::ChildProcess;
using test::EmulatorProcess;
using test::Milliseconds;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct ProgramRun {
    int status = -1;
    std::string output;  // stdout
    std::string errors;  // stderr
};

// Runs `argv` to its end (at most `timeout`), its output into files in `dir`.
ProgramRun RunProgram(const TempDir& dir, const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& environment = {},
                      Milliseconds timeout = Milliseconds(120000));

// The text split at its newlines.
std::vector<std::string> Lines(const std::string& text);

// `cmake --install` of this build with DESTDIR=`root`; its status.
ProgramRun InstallInto(const TempDir& dir, const std::string& root);

// Where the installed files are, below a root: as this build was configured.
std::string InstalledLibrary(const std::string& root);
std::string InstalledProgram(const std::string& root, const std::string& name);
std::string InstalledModule(const std::string& root);
std::string InstalledModuleConf(const std::string& root);
std::string InstalledManPage(const std::string& root, const std::string& page);

// Replaces the NivoraPort line of a module configuration, as a user edits it.
void SetNivoraPort(const std::string& conf, const std::string& port);

// A machine whose /dev has a USB adapter with a stable name under
// /dev/serial/by-id, the adapter's line being `line` (a pseudo-terminal).
// Returns the stable name.
std::string AddUsbPort(const std::string& root, const std::string& line);

class ScratchDaemon {
public:
    // Starts speech-dispatcher on `configDir` (-C) and `moduleDir` (-m),
    // with HOME and XDG_RUNTIME_DIR in `dir`, and waits until it takes
    // clients. Throws std::runtime_error with its log when it does not.
    ScratchDaemon(const TempDir& dir, const std::string& configDir, const std::string& moduleDir);
    // Stops it by the id in its pid file.
    ~ScratchDaemon();
    ScratchDaemon(const ScratchDaemon&) = delete;
    ScratchDaemon& operator=(const ScratchDaemon&) = delete;

    // SPEECHD_ADDRESS and XDG_RUNTIME_DIR, for the daemon's clients.
    std::map<std::string, std::string> ClientEnvironment() const;
    // The daemon's own log.
    std::string Log() const;
    // Whether it is still running.
    bool Running();

private:
    const TempDir& dir_;
    std::string runtimeDir_;
    std::string socket_;
    std::string pidFile_;
    std::string logDir_;
    std::unique_ptr<ChildProcess> process_;
};

// spd-say with `arguments`, as a client of `daemon`.
ProgramRun SpdSay(const TempDir& dir, const ScratchDaemon& daemon,
                  const std::vector<std::string>& arguments);

}  // namespace nivora::install

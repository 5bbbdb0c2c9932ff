// What a test of the module against the real daemon needs beyond
// tests/support, each service started by the test and stopped by its process
// id: the emulator's trace read as events, and a speech-dispatcher daemon
// with a private configuration in which sd_nivora is registered.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/emulator_process.h"
#include "tests/support/temp_dir.h"

namespace nivora::speechd::testing {

using test::ChildProcess;
using test::EmulatorProcess;
using test::Milliseconds;
using test::TempDir;

// The emulator as the synthesizer, reached through `port`: a link of the
// test's own to the emulator's line, as a device's stable name points at
// whichever line the device is on now. When the emulator stops, `port`
// dangles, as the name of a device that was pulled out.
class EmulatedDevice {
public:
    EmulatedDevice(const TempDir& dir, const std::string& port);
    ~EmulatedDevice() { Stop(); }
    EmulatedDevice(const EmulatedDevice&) = delete;
    EmulatedDevice& operator=(const EmulatedDevice&) = delete;

    // Waits for the next trace event (the words after the time stamp) that
    // begins with `prefix`, searching on from the event the last wait found;
    // nothing when none came within `timeout`.
    std::optional<std::string> WaitFor(const std::string& prefix, Milliseconds timeout);
    // Waits until the packets' texts, joined with spaces, hold `text`.
    bool WaitForSpoken(const std::string& text, Milliseconds timeout);
    // The packets' texts read so far, joined with spaces.
    std::string SpokenText() const;
    // Every trace event read so far.
    const std::vector<std::string>& Events() const { return events_; }
    // Gives the emulator a far-end command ("vanish", "hold", ...) and waits
    // for its answer, which it returns; the events read on the way are kept.
    std::optional<std::string> Command(const std::string& command);
    // Stops the emulator by its process id and reads the rest of its trace.
    void Stop();

private:
    bool ReadEvent(Milliseconds timeout);

    EmulatorProcess emulator_;
    std::vector<std::string> events_;
    std::size_t searchFrom_ = 0;
    bool stopped_ = false;
};

// One AddModule line for sd_nivora, with its own configuration file; or,
// with `recordTo`, for speech-dispatcher's generic module, which writes what
// it is asked to say to that file, one message a line (it stands for
// espeak-ng, which this machine lacks).
struct ModuleEntry {
    std::string name;
    std::string port;      // NivoraPort
    std::string settings;  // NivoraSettings; empty: none
    std::string recordTo;  // a recorder's file; empty: sd_nivora
};

// Who the daemon and its modules run as: the test's own user, or (for a test
// that runs as root) the user nobody, the test's directory given to it.
enum class DaemonUser { kTheTests, kNobody };

class PrivateDaemon {
public:
    // Starts speech-dispatcher on a socket in `dir`, with the modules
    // registered (the first is the default), `settings` added to its
    // speechd.conf, and nothing of the user's own configuration, cache or
    // logs. Symbols reach the modules as the client sent them.
    PrivateDaemon(const TempDir& dir, const std::vector<ModuleEntry>& modules,
                  const std::string& settings = "", DaemonUser user = DaemonUser::kTheTests);
    // Stops the daemon by the process id in its pid file.
    ~PrivateDaemon();

    std::string Address() const { return "unix_socket:" + socket_; }
    pid_t Pid() const { return process_->Pid(); }
    // The module's own log (NivoraLog) of what it received and answered.
    std::string ModuleLog(const std::string& name) const;
    // What the module wrote to its stderr, which the daemon keeps in its log
    // folder as NAME.log (from the module's latest start).
    std::string ModuleErrors(const std::string& name) const;
    // The daemon's own log (speech-dispatcher.log), which says what each
    // module answered to INIT.
    std::string DaemonLog() const;
    // SIGHUP, as the user reloads the daemon, then waits until the module
    // `name` has answered INIT once more (as its NivoraLog shows); false when
    // it did not within the bound.
    bool Reload(const std::string& name);

private:
    std::string ConfigFolder() const;

    const TempDir& dir_;
    std::string socket_;
    std::string pidFile_;
    std::unique_ptr<ChildProcess> process_;
};

struct ClientRun {
    int status = -1;
    std::string output;
};

// spd-say with `arguments`, run to its end.
ClientRun SpdSay(const PrivateDaemon& daemon, const std::vector<std::string>& arguments);
// spd-say with `arguments`, left running.
std::unique_ptr<ChildProcess> StartSpdSay(const PrivateDaemon& daemon,
                                          const std::vector<std::string>& arguments);
// The python3-speechd client (client.py) with its steps, left running; its
// stdout gives its events, one a line.
std::unique_ptr<ChildProcess> StartClient(const PrivateDaemon& daemon,
                                          const std::vector<std::string>& steps);
// The client's lines until its output ends, within `timeout`.
std::vector<std::string> ReadClientLines(ChildProcess& client, Milliseconds timeout);

// Waits until the file at `path` holds `text`; false when it did not within
// `timeout`.
bool WaitForFileText(const std::string& path, const std::string& text, Milliseconds timeout);
// How many times `text` stands in `within`.
std::size_t Occurrences(const std::string& within, const std::string& text);

}  // namespace nivora::speechd::testing

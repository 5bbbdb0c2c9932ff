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
    // Stops the emulator by its process id and reads the rest of its trace.
    void Stop();

private:
    bool ReadEvent(Milliseconds timeout);

    EmulatorProcess emulator_;
    std::vector<std::string> events_;
    std::size_t searchFrom_ = 0;
    bool stopped_ = false;
};

// One AddModule line for sd_nivora, with its own configuration file.
struct ModuleEntry {
    std::string name;
    std::string port;      // NivoraPort
    std::string settings;  // NivoraSettings; empty: none
};

class PrivateDaemon {
public:
    // Starts speech-dispatcher on a socket in `dir`, with the modules
    // registered (the first is the default), `settings` added to its
    // speechd.conf, and nothing of the user's own configuration, cache or
    // logs. Symbols reach the modules as the client sent them.
    PrivateDaemon(const TempDir& dir, const std::vector<ModuleEntry>& modules,
                  const std::string& settings = "");
    // Stops the daemon by the process id in its pid file.
    ~PrivateDaemon();

    std::string Address() const { return "unix_socket:" + socket_; }
    // The module's own log (NivoraLog) of what it received and answered.
    std::string ModuleLog(const std::string& name) const;

private:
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

}  // namespace nivora::speechd::testing

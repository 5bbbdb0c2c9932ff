/*
 * Runs external programs for the install tests and keeps a real speech-dispatcher alive on folders
 * the caller picks. Commands pass through one runner, which sends stdout and stderr to files in
 * the test's folder and reads them back once the program has ended. The path helpers put a scratch
 * root before the directories this build was configured with, matching what an install with
 * DESTDIR writes. The daemon object must be built before a client runs, since the client's
 * environment comes from it.
 */
#include "tests/install/scratch_install.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace nivora::install {

namespace {

namespace fs = std::filesystem;
using test::Clock;
using test::SpawnOptions;

constexpr Milliseconds kDaemonStart{30000};
constexpr Milliseconds kDaemonStop{15000};
constexpr Milliseconds kLogRetry{20};
// Shorter than RunProgram's default of 120000 ms, yet long enough for a `-w` client, which returns
// only after its message has been spoken.
constexpr Milliseconds kClientRun{90000};

// What the daemon logs once its socket listens, right before it serves.
constexpr const char* kServing = "Speech Dispatcher started and waiting for clients";

// A name for the next program's output files in `dir`.
std::string NextOutput(const TempDir& dir) {
    // One counter serves the whole process, so a later run never overwrites an earlier one's
    // files: the first gets run-1.out and run-1.err, the next run-2.
    static int runs = 0;
    return dir.File("run-" + std::to_string(++runs));
}

}  // namespace

ProgramRun RunProgram(const TempDir& dir, const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& environment, Milliseconds timeout) {
    SpawnOptions spawn;
    spawn.argv = argv;
    spawn.environment = environment;
    const std::string output = NextOutput(dir);
    spawn.stdoutPath = output + ".out";
    spawn.stderrPath = output + ".err";
    ProgramRun run;
    run.status = test::RunToEnd(spawn, timeout);
    run.output = ReadFile(spawn.stdoutPath);
    run.errors = ReadFile(spawn.stderrPath);
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty entry, while blank lines inside are kept: "a\n\nb\n" gives
    // "a", "", "b", and empty text gives nothing.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

ProgramRun InstallInto(const TempDir& dir, const std::string& root) {
    return RunProgram(dir, {"cmake", "--install", NIVORA_BUILD_DIR}, {{"DESTDIR", root}});
}

// The configured directory is appended with no separator, so it has to begin with a slash, here
// and in the helpers below.
std::string InstalledLibrary(const std::string& root) {
    return root + NIVORA_INSTALL_LIBDIR + "/libnivora.so";
}
std::string InstalledProgram(const std::string& root, const std::string& name) {
    return root + NIVORA_INSTALL_BINDIR + "/" + name;
}
std::string InstalledModule(const std::string& root) {
    return root + NIVORA_SPEECHD_MODULE_DIR + "/sd_nivora";
}
std::string InstalledModuleConf(const std::string& root) {
    return root + NIVORA_SPEECHD_CONF_DIR + "/nivora.conf";
}
std::string InstalledManPage(const std::string& root, const std::string& page) {
    // The page's last character picks the section folder, so `page` must not be empty:
    // "sd_nivora.8" lands in /man8/sd_nivora.8.
    return root + NIVORA_INSTALL_MANDIR + "/man" + page.substr(page.size() - 1) + "/" + page;
}

void SetNivoraPort(const std::string& conf, const std::string& port) {
    // Multiline lets ^ and $ match at each line; a file with no line starting "NivoraPort " is
    // written back unchanged.
    const std::regex portLine("^NivoraPort .*$", std::regex::multiline);
    WriteFile(conf, std::regex_replace(ReadFile(conf), portLine, "NivoraPort \"" + port + "\""));
}

std::string AddUsbPort(const std::string& root, const std::string& line) {
    const std::string stableName = root + "/dev/serial/by-id/usb-Nivora_Tone_USB_A1B2-if00-port0";
    // Also creates the dev folder that the ttyUSB0 link below needs.
    fs::create_directories(root + "/dev/serial/by-id");
    fs::create_symlink(line, root + "/dev/ttyUSB0");
    // Relative to by-id, so it resolves to dev/ttyUSB0 under the same root.
    fs::create_symlink("../../ttyUSB0", stableName);
    return stableName;
}

// ---- the daemon ------------------------------------------------------------------

ScratchDaemon::ScratchDaemon(const TempDir& dir, const std::string& configDir,
                             const std::string& moduleDir)
    : dir_(dir),
      runtimeDir_(dir.File("runtime")),
      socket_(dir.File("speechd.sock")),
      pidFile_(runtimeDir_ + "/speech-dispatcher/pid/speech-dispatcher.pid"),
      logDir_(dir.File("speechd-log")) {
    fs::create_directories(fs::path(pidFile_).parent_path());
    fs::create_directories(logDir_);
    // A test may have filled this folder already, as with .libao; existing contents stay.
    fs::create_directories(dir.File("home"));
    SpawnOptions options;
    // `-t 0` turns off the shutdown for lack of clients, as each spd-say connects only briefly.
    options.argv = {
        "speech-dispatcher", "-s", "-t",    "0",  "-C",     configDir, "-m",   moduleDir, "-c",
        "unix_socket",       "-S", socket_, "-P", pidFile_, "-L",      logDir_};
    options.environment = {{"HOME", dir.File("home")},
                           {"XDG_RUNTIME_DIR", runtimeDir_},
                           {"XDG_CACHE_HOME", dir.File("home/.cache")},
                           {"XDG_CONFIG_HOME", dir.File("home/.config")}};
    options.stdoutPath = dir.File("speechd.out");
    options.stderrPath = dir.File("speechd.err");
    process_ = std::make_unique<ChildProcess>(options);
    const auto deadline = Clock::now() + kDaemonStart;
    while (Log().find(kServing) == std::string::npos) {
        // An early exit ends the wait at once instead of using up the whole deadline.
        if (process_->WaitExit(Milliseconds(0)) || Clock::now() > deadline) {
            throw std::runtime_error(
                "speech-dispatcher did not start: " + ReadFile(dir.File("speechd.out")) + Log());
        }
        std::this_thread::sleep_for(kLogRetry);
    }
}

ScratchDaemon::~ScratchDaemon() {
    // With -s the daemon is the child itself and writes its own id.
    const pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(pidFile_).c_str()));
    // Signals the id from the file only if it is our own child; text without a number reads as 0
    // and is refused.
    const bool fromPidFile = pid > 0 && pid == process_->Pid();
    if (fromPidFile) kill(pid, SIGTERM);
    if (!fromPidFile || !process_->WaitExit(kDaemonStop)) {
        // Reached with SIGKILL when SIGTERM was sent but not obeyed in time, or with SIGTERM when
        // the id did not match and nothing was sent yet.
        process_->Stop(fromPidFile ? SIGKILL : SIGTERM, kDaemonStop);
    }
}

std::map<std::string, std::string> ScratchDaemon::ClientEnvironment() const {
    return {{"SPEECHD_ADDRESS", "unix_socket:" + socket_}, {"XDG_RUNTIME_DIR", runtimeDir_}};
}

std::string ScratchDaemon::Log() const { return ReadFile(logDir_ + "/speech-dispatcher.log"); }

// A zero wait only asks whether the child has ended, without blocking.
bool ScratchDaemon::Running() { return !process_->WaitExit(Milliseconds(0)); }

ProgramRun SpdSay(const TempDir& dir, const ScratchDaemon& daemon,
                  const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"spd-say"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(dir, argv, daemon.ClientEnvironment(), kClientRun);
}

}  // namespace nivora::install

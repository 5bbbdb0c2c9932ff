/*
 * Sets up what tests against a real speech-dispatcher need: an emulated device behind a link, a
 * daemon with its own socket, configuration and logs in a temporary folder, and client programs
 * that talk to that daemon. The device's output is gathered as lines without time stamps in one
 * list, which the waits search and from which the spoken text is put together. Constructing the
 * daemon writes the configuration first, then starts the process and returns once its socket takes
 * connections, so clients can be started right after. Waiting is done against deadlines, and a
 * wait that runs out is reported by its result or, at start-up, by an exception.
 */
#include "tests/speechd/speechd_support.h"

#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace nivora::speechd::testing {

namespace {

using test::Clock;
using test::TimeLeft;
using test::WithoutTimeStamp;

// Every start-up, shut-down and client run is bounded by one of these.
constexpr Milliseconds kDaemonStart{20000};
constexpr Milliseconds kDaemonStop{15000};
// Covers a client's output and its exit together, not each of them.
constexpr Milliseconds kClientRun{90000};
// The pause between two tries to connect while the daemon starts.
constexpr Milliseconds kSocketRetry{20};
constexpr Milliseconds kFileRetry{20};
// How long Reload waits for a module to answer INIT again.
constexpr Milliseconds kReload{30000};
// Debian's modules folder, where speech-dispatcher's generic module is.
constexpr const char* kGenericModule = "/usr/lib/speech-dispatcher-modules/sd_generic";
// Debian's own Python, where python3-speechd lives; another python3 may come
// first on PATH.
constexpr const char* kSystemPython = "/usr/bin/python3";

// Tries a real connection, because the socket's file can exist before anyone listens on it.
// Nothing is sent; the connection is closed at once.
bool CanConnect(const std::string& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed above, so copying at most one byte less than its size leaves the
    // terminating zero in place. The path has to fit into that field.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Adds the quotes and escapes nothing, so the text must not contain quotes itself.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The generic module's configuration for a recorder: each message's text
// appended to `file`. It plays nothing, but starts only with a sound output
// the daemon can open: libao's null output (see PrivateDaemon).
std::string RecorderConfig(const std::string& file) {
    // The message is an argument to printf's %s, so a percent sign in it is not read as a format.
    // The file name stands in the shell command without quotes and therefore must not contain
    // spaces.
    return "GenericExecuteSynth \"printf '%s\\n' \\'$DATA\\' >> " + file + "\"\n" +
           "AddVoice \"en\" \"MALE1\" \"recorder\"\n";
}

std::string NivoraConfig(const TempDir& dir, const ModuleEntry& module,
                         const std::string& library) {
    // The log path has to agree with ModuleLog, which reads the same file, and Reload finds the
    // module's answers there.
    std::string options = "NivoraPort " + Quoted(module.port) + "\n" + "NivoraLibrary " +
                          Quoted(library) + "\n" + "NivoraLog " +
                          Quoted(dir.File(module.name + ".log")) + "\n" + "NivoraPollInterval 5\n";
    // Without a settings path the line is left out, so that the module's default holds.
    if (!module.settings.empty()) options += "NivoraSettings " + Quoted(module.settings) + "\n";
    return options;
}

// Gives the whole of `folder` to `user`.
void GiveTo(const std::string& folder, const passwd& user) {
    namespace fs = std::filesystem;
    // The walk below does not visit the folder itself, so it is handed over here. lchown changes a
    // link and not what it points to, which matters for links that lead out of the folder.
    lchown(folder.c_str(), user.pw_uid, user.pw_gid);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        lchown(entry.path().c_str(), user.pw_uid, user.pw_gid);
    }
}

}  // namespace

// ---- the emulator ----------------------------------------------------------------------

EmulatedDevice::EmulatedDevice(const TempDir& dir, const std::string& port) : emulator_(dir) {
    // create_symlink throws if the name is taken, so a link left by an earlier device goes first.
    // Removing a link leaves its target alone, and a missing one is no error.
    std::filesystem::remove(port);
    std::filesystem::create_symlink(emulator_.Link(), port);
}

// Each call goes on behind the last match: with events "a1", "b", "a2", waiting for "b" and then
// for "a" gives "a2". Events already gathered are searched before the time is looked at, so a
// timeout of 0 still finds them. After a timeout, the events passed over are not searched again
// here, though SpokenText still sees them.
std::optional<std::string> EmulatedDevice::WaitFor(const std::string& prefix,
                                                   Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (std::size_t i = searchFrom_; i < events_.size(); ++i) {
            if (events_[i].rfind(prefix, 0) == 0) {
                searchFrom_ = i + 1;
                return events_[i];
            }
        }
        searchFrom_ = events_.size();
        if (!ReadEvent(TimeLeft(deadline))) return std::nullopt;
    }
}

// Searches the text from the beginning each time and leaves the position of WaitFor alone, so the
// two can be mixed in any order.
bool EmulatedDevice::WaitForSpoken(const std::string& text, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (SpokenText().find(text) == std::string::npos) {
        if (!ReadEvent(TimeLeft(deadline))) return false;
    }
    return true;
}

bool EmulatedDevice::ReadEvent(Milliseconds timeout) {
    // After Stop there is nothing more to read, so waits end with what was gathered.
    if (stopped_ || timeout.count() <= 0) return false;
    const auto line = emulator_.ReadLine(timeout);
    if (!line) return false;
    events_.push_back(WithoutTimeStamp(*line));
    return true;
}

std::optional<std::string> EmulatedDevice::Command(const std::string& command) {
    // Other lines can arrive while the emulator's answer is awaited. Those added since this count
    // are copied into the events, so a later WaitFor does not miss them.
    const std::size_t read = emulator_.Lines().size();
    const auto answer = emulator_.Command(command);
    const auto& lines = emulator_.Lines();
    for (std::size_t i = read; i < lines.size(); ++i) events_.push_back(WithoutTimeStamp(lines[i]));
    return answer;
}

std::string EmulatedDevice::SpokenText() const {
    const std::string kPacket = "packet \"";
    std::string text;
    for (const std::string& event : events_) {
        // Skips other events and a line with nothing behind the opening quote, for which the
        // length computed below would wrap round.
        if (event.rfind(kPacket, 0) != 0 || event.size() <= kPacket.size()) continue;
        if (!text.empty()) text += ' ';
        // Takes what stands between the quotes: packet "Hi" has 11 characters, less 8 for the
        // prefix and 1 for the closing quote leaves 2. Packets are joined by one space, so a
        // phrase may be found across two of them.
        text += event.substr(kPacket.size(), event.size() - kPacket.size() - 1);
    }
    return text;
}

// Keeps what the emulator still wrote while ending, except its exit line, so the events can be
// examined afterwards. A second call does nothing.
void EmulatedDevice::Stop() {
    if (stopped_) return;
    const std::size_t read = emulator_.Lines().size();
    emulator_.Stop();
    const auto& lines = emulator_.ReadToEnd();
    for (std::size_t i = read; i < lines.size(); ++i) {
        const std::string event = WithoutTimeStamp(lines[i]);
        if (event.rfind("exit ", 0) != 0) events_.push_back(event);
    }
    stopped_ = true;
}

// ---- the daemon ------------------------------------------------------------------------

PrivateDaemon::PrivateDaemon(const TempDir& dir, const std::vector<ModuleEntry>& modules,
                             const std::string& settings, DaemonUser user)
    : dir_(dir), socket_(dir.File("speechd.sock")), pidFile_(dir.File("speechd.pid")) {
    const std::string config = ConfigFolder();
    const std::string logs = dir.File("speechd-log");
    std::filesystem::create_directories(config + "/modules");
    std::filesystem::create_directories(logs);
    std::filesystem::create_directories(dir.File("home"));
    // Another user gets copies of the module and the library in `dir`: a
    // build tree below a private temporary folder is out of its reach.
    std::string modulePath = NIVORA_SPEECHD_MODULE;
    std::string libraryPath = NIVORA_LIBRARY;
    if (user == DaemonUser::kNobody) {
        modulePath = dir.File("sd_nivora");
        libraryPath = dir.File("libnivora.so");
        // copy_file throws when the target exists, so a folder can serve one daemon of this kind.
        std::filesystem::copy_file(NIVORA_SPEECHD_MODULE, modulePath);
        std::filesystem::copy_file(NIVORA_LIBRARY, libraryPath);
    }
    std::string main;
    bool recorders = false;
    for (const ModuleEntry& module : modules) {
        // A module with a file to record to runs the generic module; the others run the one under
        // test.
        const bool recorder = !module.recordTo.empty();
        recorders = recorders || recorder;
        main += "AddModule " + Quoted(module.name) + " " +
                Quoted(recorder ? kGenericModule : modulePath) + " " +
                Quoted(module.name + ".conf") + "\n";
        test::WriteFile(config + "/modules/" + module.name + ".conf",
                        recorder ? RecorderConfig(module.recordTo) : NivoraConfig(dir, module, libraryPath));
    }
    // As Debian's speechd.conf: without a LogDir line, the daemon logs what
    // its modules answered to INIT on its stderr, not in its log (-L).
    main += "DefaultModule " + modules.at(0).name + "\nLogDir \"default\"\n" + settings;
    if (recorders) {
        main += "AudioOutputMethod \"libao\"\n";
        // libao looks in the home folder, which the environment below sets to this one.
        test::WriteFile(dir.File("home/.libao"), "default_driver=null\n");
    }
    test::WriteFile(config + "/speechd.conf", main);

    // Here -s keeps the daemon in the foreground as our child, and -t 0 stops it from leaving when
    // no client is connected.
    test::SpawnOptions options;
    // -L keeps the daemon's log and its modules' stderr in `dir` too.
    options.argv = {"speech-dispatcher", "-s", "-t",    "0",  "-C",     config, "-c",
                    "unix_socket",       "-S", socket_, "-P", pidFile_, "-L",   logs};
    if (user == DaemonUser::kNobody) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) throw std::runtime_error("no user nobody");
        // Comes after all the configuration is written, since files made later would still belong
        // to the user running the test. setpriv then replaces itself with the daemon, so the
        // process id stays that of the child, as the destructor expects.
        GiveTo(dir.Path(), *nobody);
        options.argv.insert(options.argv.begin(),
                            {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                             "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
    }
    // Points the daemon at folders of its own, away from the configuration and cache of whoever
    // runs the test.
    options.environment = {{"XDG_CACHE_HOME", dir.File("xdg-cache")},
                           {"XDG_CONFIG_HOME", dir.File("xdg-config")},
                           {"HOME", dir.File("home")}};
    options.stdoutPath = dir.File("speechd.out");
    options.stderrPath = dir.File("speechd.err");
    process_ = std::make_unique<ChildProcess>(options);
    const auto deadline = Clock::now() + kDaemonStart;
    while (!CanConnect(socket_)) {
        // An early exit ends the wait at once instead of using up the whole time; the exception
        // carries the daemon's own error text.
        if (process_->WaitExit(Milliseconds(0)) || Clock::now() > deadline) {
            throw std::runtime_error("speech-dispatcher did not start: " +
                                     test::ReadFile(dir.File("speechd.err")));
        }
        std::this_thread::sleep_for(kSocketRetry);
    }
}

PrivateDaemon::~PrivateDaemon() {
    // With -s the daemon is the child itself; it writes its own id.
    const pid_t pid = static_cast<pid_t>(std::atoi(test::ReadFile(pidFile_).c_str()));
    // An empty file reads as 0, and kill with 0 would reach the test's whole process group. The
    // signal is sent only if the id is that of our child.
    const bool fromPidFile = pid > 0 && pid == process_->Pid();
    if (fromPidFile) kill(pid, SIGTERM);
    // SIGKILL follows only when the SIGTERM above was sent and did not end the daemon in time;
    // otherwise SIGTERM is tried here first.
    if (!fromPidFile || !process_->WaitExit(kDaemonStop)) {
        process_->Stop(fromPidFile ? SIGKILL : SIGTERM, kDaemonStop);
    }
}

std::string PrivateDaemon::ConfigFolder() const { return dir_.File("speechd-config"); }

// The log the module writes itself, through its NivoraLog option. A recorder has none.
std::string PrivateDaemon::ModuleLog(const std::string& name) const {
    return test::ReadFile(dir_.File(name + ".log"));
}

// What the module wrote to stderr, which the daemon keeps in its own log folder.
std::string PrivateDaemon::ModuleErrors(const std::string& name) const {
    return test::ReadFile(dir_.File("speechd-log/" + name + ".log"));
}

std::string PrivateDaemon::DaemonLog() const {
    return test::ReadFile(dir_.File("speechd-log/speech-dispatcher.log"));
}

// True means that the module answered INIT again, whether it loaded or failed; the caller has to
// look at the log to tell which. It needs a module that writes its own log.
bool PrivateDaemon::Reload(const std::string& name) {
    auto answers = [&] {
        const std::string log = ModuleLog(name);
        return Occurrences(log, "> 299 OK LOADED SUCCESSFULLY") +
               Occurrences(log, "> 399 ERR CANT INIT MODULE");
    };
    // Counted before the signal, or a quick answer would already be included and the wait would
    // run out.
    const std::size_t before = answers();
    if (kill(process_->Pid(), SIGHUP) != 0) return false;
    const auto deadline = Clock::now() + kReload;
    while (answers() == before) {
        if (Clock::now() > deadline || process_->WaitExit(Milliseconds(0))) return false;
        std::this_thread::sleep_for(kFileRetry);
    }
    return true;
}

// ---- clients -----------------------------------------------------------------------------

std::unique_ptr<ChildProcess> StartSpdSay(const PrivateDaemon& daemon,
                                          const std::vector<std::string>& arguments) {
    test::SpawnOptions options;
    options.argv = {"spd-say"};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.environment = {{"SPEECHD_ADDRESS", daemon.Address()}};
    return std::make_unique<ChildProcess>(options);
}

ClientRun SpdSay(const PrivateDaemon& daemon, const std::vector<std::string>& arguments) {
    auto child = StartSpdSay(daemon, arguments);
    const auto deadline = Clock::now() + kClientRun;
    ClientRun run;
    // The output is read to its end before the exit is awaited, since a client facing a full pipe
    // could not finish. A status of -1 means it did not exit in time.
    for (const std::string& line : ReadClientLines(*child, TimeLeft(deadline))) {
        run.output += line + "\n";
    }
    run.status = child->WaitExit(TimeLeft(deadline)).value_or(-1);
    return run;
}

std::unique_ptr<ChildProcess> StartClient(const PrivateDaemon& daemon,
                                          const std::vector<std::string>& steps) {
    test::SpawnOptions options;
    // The script gets the daemon's address as its first argument and the steps behind it.
    options.argv = {kSystemPython, NIVORA_SPEECHD_CLIENT, daemon.Address()};
    options.argv.insert(options.argv.end(), steps.begin(), steps.end());
    return std::make_unique<ChildProcess>(options);
}

// Ends when no further line comes, be it at the end of the output or when time is up. The lines so
// far are returned in both cases, so the caller needs the exit status to tell them apart.
std::vector<std::string> ReadClientLines(ChildProcess& client, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<std::string> lines;
    while (auto line = client.ReadLine(TimeLeft(deadline))) lines.push_back(*line);
    return lines;
}

bool WaitForFileText(const std::string& path, const std::string& text, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Reads the whole file again each time and looks at least once, even with a timeout of 0.
    while (test::ReadFile(path).find(text) == std::string::npos) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(kFileRetry);
    }
    return true;
}

std::size_t Occurrences(const std::string& within, const std::string& text) {
    std::size_t count = 0;
    // Goes on one character behind each match, so overlapping matches count: "aa" is found twice
    // in "aaa".
    for (auto at = within.find(text); at != std::string::npos; at = within.find(text, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace nivora::speechd::testing

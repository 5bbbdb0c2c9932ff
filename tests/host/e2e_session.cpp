/*
 * Turns lists of host commands into finished runs, either with the native host or with the Windows
 * one under Wine. The Backend methods arrange the arguments and pass them to the backend's
 * ProgramCommand, which settles the argv, the environment and the output files; CollectRun then
 * runs the result and reads those files back. Under Wine the order counts: the constructor makes
 * the prefix, AttachLine edits its registry, and the first ProgramCommand starts the server, after
 * which no port can be mapped. The functions at the end cut output, logs and traces into lines
 * that tests can compare.
 */
#include "e2e_session.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nivora::e2e {

namespace {

// Every wait of a session is bounded by one of these.
constexpr Milliseconds kHostTimeout{90000};
constexpr Milliseconds kWineServerTimeout{30000};
// A line without a space is its own first word: find gives npos, and substr then takes the whole
// line, so "reset" yields "reset".
std::string FirstWord(const std::string& line) { return line.substr(0, line.find(' ')); }

// Runs the host to its end; its output goes to files, which no helper
// process it leaves behind (Wine's) can hold open the way it can a pipe.
HostRun CollectRun(const SpawnOptions& options) {
    HostRun run;
    run.status = RunToEnd(options, kHostTimeout);
    run.lines = SplitLines(ReadFile(options.stdoutPath));
    run.errors = ReadFile(options.stderrPath);
    return run;
}

class NativeBackend final : public Backend {
public:
    explicit NativeBackend(const TempDir& dir) : dir_(dir) {}

    std::string AttachLine(const std::string& link) override { return link; }
    std::string HostPath(const std::string& path) const override { return path; }
    std::string WithLineOptions(const std::string& port) const override { return port; }
    std::string NoPortNear(const std::string& port) const override { return port + "-unplugged"; }

protected:
    std::string Library() const override { return NIVORA_LIBRARY_NATIVE; }

    SpawnOptions ProgramCommand(const std::vector<std::string>& runner,
                                const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& environment,
                                const std::string& name) override {
        SpawnOptions spawn;
        spawn.environment = environment;
        // The runner comes first because it starts the rest of the line; when it is empty, the
        // host itself becomes argv[0].
        spawn.argv = runner;
        spawn.argv.push_back(NIVORA_HOST_NATIVE);
        spawn.argv.insert(spawn.argv.end(), arguments.begin(), arguments.end());
        spawn.stdoutPath = dir_.File(name + ".out");
        spawn.stderrPath = dir_.File(name + ".err");
        return spawn;
    }

private:
    // Held by reference, so the folder must outlive the backend.
    const TempDir& dir_;
};

// Under Wine. Each session has its own prefix, made from the template that
// the test fixture prepared for this ctest run, and its own wineserver, so
// sessions run side by side. The template's files are hard-linked; the
// registry files, the only ones Wine rewrites, are copied.
class WineBackend final : public Backend {
public:
    explicit WineBackend(const TempDir& dir) : dir_(dir), prefix_(dir.File("prefix")) {
        namespace fs = std::filesystem;
        const std::string templatePrefix = TemplatePrefix();
        // Symbolic links stay links: dosdevices/z: points at the root.
        fs::copy(templatePrefix, prefix_,
                 fs::copy_options::recursive | fs::copy_options::create_hard_links |
                     fs::copy_options::copy_symlinks);
        for (const char* registry : {"system.reg", "user.reg", "userdef.reg"}) {
            // Removing the name first breaks the hard link, so the copy becomes a file of this
            // session's own and the shared template stays unchanged. copy_file would also throw if
            // the target still existed.
            fs::remove(fs::path(prefix_) / registry);
            fs::copy_file(fs::path(templatePrefix) / registry, fs::path(prefix_) / registry);
        }
    }

    ~WineBackend() override {
        if (!server_) return;
        SpawnOptions kill;
        kill.argv = {"wineserver", "-k"};
        // WINEPREFIX in this environment is what points wineserver -k at this session's server and
        // not at one running beside it.
        kill.environment = Environment();
        RunToEnd(kill, kWineServerTimeout);
        server_->Stop(SIGTERM, kWineServerTimeout);
    }

    std::string AttachLine(const std::string& link) override {
        // RunFind, RunPlain and HostCommand start the server as well, so each of them ends the
        // time for mapping just as RunHost does.
        if (server_) throw std::logic_error("the port must be mapped before Wine starts");
        // The same key `wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d LINK`
        // writes, put in the registry file before the server loads it.
        std::ofstream registry(prefix_ + "/system.reg", std::ios::app);
        // The four backslashes become two in the file, which the registry format reads as one key
        // separator.
        registry << "\n[Software\\\\Wine\\\\Ports] 1700000000\n\"" << kPort << "\"=\"" << link
                 << "\"\n";
        if (!registry) throw std::runtime_error("cannot map the port in the Wine registry");
        return kPort;
    }

    std::string WithLineOptions(const std::string& port) const override {
        return port + ":9600,n,8,1";
    }
    // Only the part before ':' names a port: a text that begins with one
    // names none.
    std::string NoPortNear(const std::string& port) const override { return ":" + port; }

    std::string HostPath(const std::string& path) const override {
        // The path must be absolute, since Z: stands for the root: "/tmp/a.ini" becomes
        // "Z:\tmp\a.ini".
        std::string windows = "Z:" + path;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        return windows;
    }

protected:
    std::string Library() const override { return HostPath(NIVORA_DLL); }

    SpawnOptions ProgramCommand(const std::vector<std::string>& runner,
                                const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& environment,
                                const std::string& name) override {
        // Started before the host, since Wine would otherwise launch a server by itself, outside
        // this object's control.
        StartServer(runner);
        SpawnOptions spawn;
        spawn.argv = runner;
        spawn.argv.insert(spawn.argv.end(), {"wine", NIVORA_HOST_WIN32});
        spawn.argv.insert(spawn.argv.end(), arguments.begin(), arguments.end());
        spawn.environment = Environment();
        // insert keeps keys that are already there, so a caller can add variables but cannot
        // replace WINEPREFIX or the others set by Environment().
        spawn.environment.insert(environment.begin(), environment.end());
        spawn.stdoutPath = dir_.File(name + ".out");
        spawn.stderrPath = dir_.File(name + ".err");
        return spawn;
    }

private:
    static constexpr const char* kPort = "COM5";

    static std::string TemplatePrefix() {
        const char* record = std::getenv("NIVORA_WINE_TEMPLATE_RECORD");
        if (record == nullptr) throw std::runtime_error("NIVORA_WINE_TEMPLATE_RECORD is not set");
        std::string path = ReadFile(record);
        // Drops the newlines at the end: "/p\n" becomes "/p". If the record holds nothing else,
        // find_last_not_of gives npos, adding 1 wraps to 0, and the whole text is erased, which
        // the next check rejects.
        path.erase(path.find_last_not_of("\n") + 1);
        if (path.empty() || !std::filesystem::is_directory(path)) {
            throw std::runtime_error(std::string("no Wine template prefix recorded in ") + record);
        }
        return path;
    }

    // Shared by the server, the host and the closing wineserver -k, so that all of them meet in
    // one prefix. The empty override disables mscoree and mshtml, which keeps Wine from offering
    // to install Mono and Gecko; "-all" keeps its debug messages out of the captured stderr.
    std::map<std::string, std::string> Environment() const {
        return {{"WINEPREFIX", prefix_},
                {"WINEARCH", "win32"},
                {"WINEDEBUG", "-all"},
                {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    }

    // The server opens the ports, so it runs with the host's rights.
    void StartServer(const std::vector<std::string>& runner) {
        if (server_) return;
        SpawnOptions spawn;
        spawn.argv = runner;
        // With -f the server stays in the foreground, as the process that server_ holds; with -p
        // it stays up between host runs, when no client is connected.
        spawn.argv.insert(spawn.argv.end(), {"wineserver", "-f", "-p"});
        spawn.environment = Environment();
        spawn.stdoutPath = dir_.File("wineserver.out");
        spawn.stderrPath = dir_.File("wineserver.err");
        server_ = std::make_unique<ChildProcess>(spawn);
    }

    const TempDir& dir_;
    std::string prefix_;
    // Null until the first ProgramCommand; AttachLine and the destructor read it as the sign that
    // Wine has started.
    std::unique_ptr<ChildProcess> server_;
};

}  // namespace

SpawnOptions Backend::HostCommand(const std::vector<std::string>& commands,
                                  const std::vector<std::string>& options,
                                  const std::map<std::string, std::string>& environment,
                                  const std::string& name) {
    std::vector<std::string> arguments = options;
    // The library stands between options and commands: {"--timing"} and {"open", "COM5"} give
    // "--timing LIBRARY open COM5".
    arguments.push_back(Library());
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    return ProgramCommand(runner_, arguments, environment, name);
}

HostRun Backend::RunHost(const std::vector<std::string>& commands,
                         const std::vector<std::string>& options,
                         const std::map<std::string, std::string>& environment) {
    // The fixed name puts the output in host.out and host.err, the same files RunPlain and RunFind
    // use; hosts running at once need names of their own through HostCommand.
    return CollectRun(HostCommand(commands, options, environment, "host"));
}

HostRun Backend::RunPlain(const std::vector<std::string>& arguments) {
    return CollectRun(ProgramCommand(runner_, arguments, {}, "host"));
}

HostRun Backend::RunFind(const std::vector<std::string>& arguments) {
    std::vector<std::string> whole = {"--library", Library(), "find"};
    whole.insert(whole.end(), arguments.begin(), arguments.end());
    return RunPlain(whole);
}

std::unique_ptr<Backend> MakeNativeBackend(const TempDir& dir) {
    return std::make_unique<NativeBackend>(dir);
}
std::unique_ptr<Backend> MakeWineBackend(const TempDir& dir) {
    return std::make_unique<WineBackend>(dir);
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, but empty lines inside stay: "a\n\nb\n" gives "a", ""
    // and "b". A last line without its newline is kept too.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> LogTexts(const std::string& path) {
    std::vector<std::string> texts;
    for (const std::string& line : SplitLines(ReadFile(path))) {
        const std::size_t unit = line.find(" ms  ");
        // The 5 is the length of " ms  ", so "12 ms  opened" gives "opened". Only the first match
        // counts, and lines without one are dropped.
        if (unit != std::string::npos) texts.push_back(line.substr(unit + 5));
    }
    return texts;
}

std::vector<std::string> EventsOf(const std::vector<std::string>& trace,
                                  const std::vector<std::string>& kinds) {
    std::vector<std::string> events;
    for (const std::string& line : trace) {
        // Compares whole words, so "mark" does not select "marks 3". Results keep the trace's
        // order and its repeats, whatever the order of kinds.
        if (std::find(kinds.begin(), kinds.end(), FirstWord(line)) != kinds.end())
            events.push_back(line);
    }
    return events;
}

}  // namespace nivora::e2e

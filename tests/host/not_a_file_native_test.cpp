// Paths that name no regular file, handed to the native library as the
// settings file or as the log file, one row each. ReadSettings answers at
// once with what a missing file gives, as the Windows profile functions do;
// a log file that is no file leaves the log off, and the ring keeps a line
// that says why, which the regular log file switched on next shows. Each
// host runs as a child process killed after a bound far past what its calls
// take, so that a call that hangs fails its row instead of holding the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "e2e_session.h"

namespace nivora::e2e {
namespace {

constexpr Milliseconds kHangGuard{20000};

// What a row hands the host, and what holds the other end of its FIFO.
struct Scene {
    explicit Scene(const TempDir& folder) : dir(folder) {}
    ~Scene() {
        if (heldEnd >= 0) ::close(heldEnd);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // A FIFO in the folder.
    std::string Fifo(const std::string& name) const {
        const std::string path = dir.File(name);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }
    // A settings file whose log is `log`.
    std::string LoggingTo(const std::string& name, const std::string& log) const {
        const std::string path = dir.File(name);
        WriteFile(path, "[Diagnostics]\nLogFile=" + log + "\n");
        return path;
    }

    const TempDir& dir;
    std::string path;  // the path that is no file
    std::vector<std::string> commands;
    std::map<std::string, std::string> environment;
    int heldEnd = -1;                     // an end of the FIFO the test holds
    std::string written;                  // what the test wrote into it
    std::unique_ptr<ChildProcess> writer;  // a writer waiting for a reader
};

struct Row {
    const char* name;
    void (*make)(Scene& scene);
    // Checks what is left once the host has ended (its run is checked by all rows).
    void (*check)(Scene& scene, const HostRun& run);
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// The host's answers to `commands` when the settings file is missing.
std::vector<std::string> AnswersWithoutAFile(const TempDir& dir,
                                             std::vector<std::string> commands,
                                             const std::string& path) {
    std::replace(commands.begin(), commands.end(), path, dir.File("absent.ini"));
    return MakeNativeBackend(dir)->RunHost(commands).lines;
}

std::size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.rfind(start, 0) == 0;
    }));
}

// ReadSettings on the path, then every field the host can read.
void ReadSettingsFrom(Scene& scene, const std::string& path) {
    scene.path = path;
    scene.commands = {"settings", path, "get"};
}

void AnsweredAsWithoutAFile(Scene& scene, const HostRun& run) {
    EXPECT_EQ(run.lines, AnswersWithoutAFile(scene.dir, scene.commands, scene.path));
}

// The log switched off by the path, then on to a regular file, which shows why.
void LogOnAfter(Scene& scene, std::vector<std::string> before) {
    before.push_back("settings");
    before.push_back(scene.LoggingTo("then.ini", scene.dir.File("then.log")));
    scene.commands = before;
}

void LogSaysWhy(Scene& scene, const std::string& named) {
    const std::vector<std::string> texts = LogTexts(scene.dir.File("then.log"));
    EXPECT_EQ(CountStartingWith(texts, "log file " + scene.path + " (" + named +
                                           ") is not a regular file: log off"),
              1u)
        << ReadFile(scene.dir.File("then.log"));
}

const Row kRows[] = {
    {"SettingsFifoWithoutAWriter",
     [](Scene& s) { ReadSettingsFrom(s, s.Fifo("settings.fifo")); }, AnsweredAsWithoutAFile},
    {"SettingsFifoWhoseWriterStaysOpen",
     [](Scene& s) {
         ReadSettingsFrom(s, s.Fifo("settings.fifo"));
         s.heldEnd = ::open(s.path.c_str(), O_RDWR | O_NONBLOCK);
         s.written = "[DefaultValues]\nVolume=3\n";
         EXPECT_EQ(::write(s.heldEnd, s.written.data(), s.written.size()),
                   static_cast<ssize_t>(s.written.size()));
     },
     [](Scene& s, const HostRun& run) {
         AnsweredAsWithoutAFile(s, run);
         std::string left(s.written.size() + 1, '\0');
         EXPECT_EQ(::read(s.heldEnd, left.data(), left.size()),
                   static_cast<ssize_t>(s.written.size()))
             << "what the writer wrote is still in the FIFO: the host read none of it";
     }},
    {"SettingsDevZero", [](Scene& s) { ReadSettingsFrom(s, "/dev/zero"); },
     AnsweredAsWithoutAFile},
    {"SettingsDevUrandom", [](Scene& s) { ReadSettingsFrom(s, "/dev/urandom"); },
     AnsweredAsWithoutAFile},
    {"SettingsDevPtmx", [](Scene& s) { ReadSettingsFrom(s, "/dev/ptmx"); },
     AnsweredAsWithoutAFile},
    // With the log on, a second read of the file used to wait for a second
    // writer; now the host reads it once at most (here not at all), and the
    // writer is still waiting for a reader when the host has ended.
    {"SettingsFifoThatWouldDeliverTheWholeFileWithTheLogOn",
     [](Scene& s) {
         ReadSettingsFrom(s, s.Fifo("settings.fifo"));
         const std::string whole = s.dir.File("whole.ini");
         WriteFile(whole, "[DefaultValues]\nVolume=3\n[Diagnostics]\nLogWire=1\n");
         SpawnOptions writer;
         writer.argv = {"sh", "-c", "exec cat \"$0\" > \"$1\"", whole, s.path};
         s.writer = std::make_unique<ChildProcess>(writer);
         s.environment = {{"NIVORA_LOG", s.dir.File("session.log")}};
     },
     [](Scene& s, const HostRun& run) {
         AnsweredAsWithoutAFile(s, run);
         EXPECT_FALSE(s.writer->WaitExit(Milliseconds(0))) << "someone opened the FIFO";
         const std::vector<std::string> texts = LogTexts(s.dir.File("session.log"));
         EXPECT_EQ(CountStartingWith(texts, "ReadSettings \"" + s.path + "\""), 1u);
         EXPECT_EQ(CountStartingWith(texts, "keys found in [DefaultValues]: none"), 1u);
     }},
    {"LogFileFifoWithoutAReader",
     [](Scene& s) {
         s.path = s.Fifo("log.fifo");
         LogOnAfter(s, {"settings", s.LoggingTo("fifo.ini", s.path), "stop"});
     },
     [](Scene& s, const HostRun& run) {
         EXPECT_EQ(run.lines, (std::vector<std::string>{"settings 0", "stop 0", "settings 0"}));
         LogSaysWhy(s, "LogFile in the settings");
     }},
    {"NivoraLogFifoWithoutAReader",
     [](Scene& s) {
         s.path = s.Fifo("log.fifo");
         s.environment = {{"NIVORA_LOG", s.path}};
         LogOnAfter(s, {"stop"});
     },
     [](Scene& s, const HostRun& run) {
         EXPECT_EQ(run.lines, (std::vector<std::string>{"stop 0", "settings 0"}));
         LogSaysWhy(s, "from NIVORA_LOG");
     }},
};

class NotAFile : public ::testing::TestWithParam<Row> {};

TEST_P(NotAFile, IsAnsweredAtOnceAndHoldsNothingUp) {
    TempDir dir("not-a-file");
    Scene scene(dir);
    GetParam().make(scene);
    const SpawnOptions host =
        MakeNativeBackend(dir)->HostCommand(scene.commands, {}, scene.environment, "host");
    HostRun run;
    run.status = RunToEnd(host, kHangGuard);
    run.lines = SplitLines(ReadFile(host.stdoutPath));
    ASSERT_EQ(run.status, 0) << "the host was killed after the bound, or failed: "
                             << ReadFile(host.stderrPath);
    GetParam().check(scene, run);
}

INSTANTIATE_TEST_SUITE_P(Rows, NotAFile, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nivora::e2e

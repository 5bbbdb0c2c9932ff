// The install steps of the README, run as written against a private copy of
// this machine's speech-dispatcher set-up: its configuration (Debian's
// /etc/speech-dispatcher), its modules folder, and a daemon already running
// for the user, as Orca keeps one. Every path the steps name is taken below
// a scratch root, and `find --probe` looks at a machine of the test's own
// there, whose USB adapter is the emulated synthesizer: no real port is
// opened and nothing is installed on this machine.
//
// What must hold: the daemon never stops, the modules it had keep speaking,
// and once the steps are done sd_nivora is loaded and speaks, the default
// module too.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "tests/install/scratch_install.h"

namespace nivora::install {
namespace {

namespace fs = std::filesystem;

constexpr Milliseconds kSpeech{30000};
constexpr const char* kBegin = "<!-- install steps: begin -->";
constexpr const char* kEnd = "<!-- install steps: end -->";

// The command lines between the README's markers, without the fence.
std::vector<std::string> ReadmeInstallSteps() {
    const std::string readme = ReadFile(NIVORA_SOURCE_DIR "/README.md");
    const std::size_t begin = readme.find(kBegin), end = readme.find(kEnd);
    std::vector<std::string> steps;
    if (begin == std::string::npos || end == std::string::npos) return steps;
    for (const std::string& line : Lines(readme.substr(begin, end - begin))) {
        if (line.empty() || line.rfind("<!--", 0) == 0 || line.rfind("```", 0) == 0) continue;
        steps.push_back(line);
    }
    return steps;
}

// The recorder stands for espeak-ng (not installed on this machine): a
// module the daemon finds by itself, whose speech is written to a file.
// Generic modules need a working sound output to start; this machine has no
// sound card, so the copy's sound goes to libao's null output.
class ReadmeSteps : public ::testing::Test {
protected:
    ReadmeSteps() {
        fs::create_directories(root_ + "/etc");
        fs::copy("/etc/speech-dispatcher", Config(), fs::copy_options::recursive);
        fs::create_directories(Modules());
        for (const auto& module : fs::directory_iterator("/usr/lib/speech-dispatcher-modules"))
            fs::create_symlink(module.path(), Modules() + "/" + module.path().filename().string());
        WriteFile(Config() + "/modules/recorder-generic.conf",
                  "GenericCmdDependency \"printf\"\n"
                  "GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> " +
                      Recorded() +
                      "\"\n"
                      "AddVoice \"en\" \"MALE1\" \"recorder\"\n");
        WriteFile(Config() + "/speechd.conf",
                  ReadFile(Config() + "/speechd.conf") + "\nAudioOutputMethod \"libao\"\n");
        fs::create_directories(dir_.File("home"));
        WriteFile(dir_.File("home/.libao"), "default_driver=null\n");
    }

    std::string Config() const { return root_ + "/etc/speech-dispatcher"; }
    std::string Modules() const { return root_ + "/usr/lib/speech-dispatcher-modules"; }
    std::string Recorded() const { return dir_.File("recorded.txt"); }

    // One step, the README's line with this test's places in it, run by bash.
    ProgramRun RunStep(std::string step, const ScratchDaemon& daemon, const std::string& port) {
        auto replace = [&step](const std::string& what, const std::string& with) {
            step = std::regex_replace(step, std::regex(what), with);
        };
        replace("sudo ", "");
        replace("cmake --install build/release", "cmake --install " NIVORA_BUILD_DIR);
        replace("/etc/speech-dispatcher", Config());
        replace("^nivora-host find --probe",
                InstalledProgram(root_, "nivora-host") + " find --probe --root " + root_);
        replace("\"PORT\"", "\"" + port + "\"");
        std::map<std::string, std::string> environment = daemon.ClientEnvironment();
        environment["DESTDIR"] = root_;
        return RunProgram(dir_, {"bash", "-c", step}, environment);
    }

    // Runs every step, the port for the sed line being what find named, or
    // `port` when given (a user who set a wrong one).
    void RunSteps(ScratchDaemon& daemon, const std::string& port = "") {
        const std::vector<std::string> steps = ReadmeInstallSteps();
        ASSERT_GE(steps.size(), 4u) << "no install steps between the README's markers";
        std::string found = port;
        for (const std::string& step : steps) {
            SCOPED_TRACE(step);
            const ProgramRun run = RunStep(step, daemon, found);
            if (step.find("find --probe") != std::string::npos) {
                std::smatch match;
                const std::regex answered("the synthesizer answered on (.*)");
                ASSERT_TRUE(std::regex_search(run.output, match, answered)) << run.output;
                if (found.empty()) found = match[1].str();
                continue;
            }
            // The last step is the user's try: it may go unheard.
            if (&step != &steps.back()) EXPECT_EQ(run.status, 0) << run.output << run.errors;
            // The daemon reloads in its main loop, which takes the next
            // client only after it: once it has tried nivora, it is busy
            // with the reload or done.
            if (step.find("kill -HUP") != std::string::npos)
                EXPECT_TRUE(WaitForNivoraTried(daemon)) << daemon.Log();
        }
    }

    // Waits until the daemon's log says it started sd_nivora or that its
    // INIT failed; before the steps it had never heard of it.
    static bool WaitForNivoraTried(ScratchDaemon& daemon) {
        const std::regex tried("Module nivora (started successfully|failed to initialize)");
        auto count = [&] {
            const std::string log = daemon.Log();
            return std::distance(std::sregex_iterator(log.begin(), log.end(), tried),
                                 std::sregex_iterator());
        };
        const auto deadline = test::Clock::now() + kSpeech;
        while (count() == 0) {
            if (test::Clock::now() > deadline) return false;
            std::this_thread::sleep_for(Milliseconds(20));
        }
        return true;
    }

    std::vector<std::string> ModulesListed(const ScratchDaemon& daemon) {
        return Lines(SpdSay(dir_, daemon, {"-O"}).output);
    }

    TempDir dir_{"readme"};
    std::string root_ = dir_.File("root");
    EmulatorProcess emulator_{dir_, {"--instant"}};
};

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ReadmeSteps, LeaveTheOtherModulesSpeakingAndMakeTheSynthesizerTheDefault) {
    const std::string stableName = AddUsbPort(root_, emulator_.SlavePath());
    ScratchDaemon daemon(dir_, Config(), Modules());
    ASSERT_TRUE(Has(ModulesListed(daemon), "recorder-generic")) << daemon.Log();

    RunSteps(daemon);

    EXPECT_TRUE(daemon.Running()) << daemon.Log();
    const std::vector<std::string> modules = ModulesListed(daemon);
    EXPECT_TRUE(Has(modules, "nivora")) << daemon.Log();
    EXPECT_TRUE(Has(modules, "recorder-generic")) << daemon.Log();
    EXPECT_NE(ReadFile(InstalledModuleConf(root_)).find("NivoraPort \"" + stableName + "\""),
              std::string::npos);
    EXPECT_TRUE(emulator_.WaitForLine("packet \"Hello\"", kSpeech)) << "the README's own try";

    EXPECT_EQ(SpdSay(dir_, daemon, {"-w", "Through the default."}).status, 0);
    EXPECT_TRUE(emulator_.WaitForLine("packet \"the default.\"", kSpeech)) << daemon.Log();
    EXPECT_EQ(SpdSay(dir_, daemon, {"-w", "-o", "recorder-generic", "Still here."}).status, 0);
    EXPECT_NE(ReadFile(Recorded()).find("Still here."), std::string::npos) << daemon.Log();
}

// The port set to one where nothing is: sd_nivora cannot start, and the
// daemon goes on with the modules it had; what the steps made the default
// speaks through them meanwhile.
TEST_F(ReadmeSteps, WithAWrongPortNeverStopTheDaemonNorSilenceTheOtherModules) {
    AddUsbPort(root_, emulator_.SlavePath());
    ScratchDaemon daemon(dir_, Config(), Modules());

    RunSteps(daemon, root_ + "/dev/ttyUSB7");

    EXPECT_TRUE(daemon.Running()) << daemon.Log();
    EXPECT_TRUE(Has(ModulesListed(daemon), "recorder-generic")) << daemon.Log();
    EXPECT_EQ(SpdSay(dir_, daemon, {"-w", "-o", "recorder-generic", "Still here."}).status, 0);
    EXPECT_NE(ReadFile(Recorded()).find("Still here."), std::string::npos) << daemon.Log();
    EXPECT_EQ(SpdSay(dir_, daemon, {"-w", "Through the default."}).status, 0);
    EXPECT_NE(ReadFile(Recorded()).find("Through the default."), std::string::npos) << daemon.Log();
}

}  // namespace
}  // namespace nivora::install

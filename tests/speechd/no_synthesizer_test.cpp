// sd_nivora in a private speech-dispatcher daemon when the synthesizer is not
// there: absent when the daemon starts and there later, with sd_nivora alone
// and with another module beside it (speech-dispatcher's generic module,
// recording what it says, in place of espeak-ng); a port that will not open,
// for each reason, said where the user looks; the synthesizer switched off in
// the middle of a sentence.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>

#include "tests/speechd/speechd_support.h"

namespace nivora::speechd::testing {
namespace {

// Bounds for what happens within a few seconds when all is well.
constexpr Milliseconds kSpeechTime{30000};
constexpr Milliseconds kClientEnd{60000};

class NoSynthesizerTest : public ::testing::Test {
protected:
    // The port the module is configured with; nothing is there until a test
    // puts the emulated synthesizer behind it.
    std::string Port() const { return dir_.File("port"); }
    std::string Recorded() const { return dir_.File("recorded.txt"); }
    ModuleEntry Recorder() const { return {"recorder", "", "", Recorded()}; }

    TempDir dir_{"speechd-absent"};
};

// The library's words for a port that is not there, then the system's.
std::string NoSuchDevice() {
    return std::string("no such device (") + std::strerror(ENOENT) + ", code " +
           std::to_string(ENOENT) + ")";
}

TEST_F(NoSynthesizerTest, AloneItStartsAnywayEndsEachMessageAtOnceAndSpeaksOnceThePortIsThere) {
    PrivateDaemon daemon(dir_, {{"nivora", Port()}});  // it would stop without a module
    const std::string cannot = "cannot open the port " + Port() + ": " + NoSuchDevice();
    EXPECT_NE(daemon.ModuleLog("nivora").find("> 299-" + cannot), std::string::npos)
        << daemon.ModuleLog("nivora");
    EXPECT_NE(daemon.ModuleErrors("nivora").find("sd_nivora: " + cannot), std::string::npos)
        << daemon.ModuleErrors("nivora");
    EXPECT_NE(SpdSay(daemon, {"-O"}).output.find("nivora"), std::string::npos);

    // Nothing waits for speech that cannot come.
    auto client =
        StartClient(daemon, {"module=nivora", "text=Nobody there.", "wait=end|cancel:30"});
    EXPECT_EQ(ReadClientLines(*client, kClientEnd), (std::vector<std::string>{"begin", "cancel"}));
    EXPECT_EQ(client->WaitExit(kClientEnd), 0);
    EXPECT_EQ(SpdSay(daemon, {"-w", "-o", "nivora", "Nobody yet."}).status, 0);

    // Switched on: the next message finds it, without a restart.
    EmulatedDevice device(dir_, Port());
    EXPECT_EQ(SpdSay(daemon, {"-w", "-o", "nivora", "Now it is there."}).status, 0);
    EXPECT_TRUE(device.WaitForSpoken("Now it is there.", kSpeechTime)) << device.SpokenText();
    EXPECT_NE(SpdSay(daemon, {"-o", "nivora", "-L"}).output.find("Paul"), std::string::npos);
    EXPECT_NE(daemon.ModuleErrors("nivora").find("the port " + Port() + " opens now"),
              std::string::npos)
        << daemon.ModuleErrors("nivora");
    device.Stop();
    EXPECT_EQ(device.SpokenText(), "Now it is there.");
}

TEST_F(NoSynthesizerTest, BesideAnotherModuleItsSpeechGoesThereUntilAReloadBringsTheSynthesizerIn) {
    PrivateDaemon daemon(dir_, {{"nivora", Port()}, Recorder()});
    const std::string cannot = "cannot open the port " + Port() + ": " + NoSuchDevice();
    const std::string log = daemon.ModuleLog("nivora");
    EXPECT_NE(log.find("> 399-" + cannot), std::string::npos) << log;
    EXPECT_NE(log.find("> 399-until it opens, the daemon speaks with its other modules "
                       "(recorder); then have it load its modules again: kill -HUP " +
                       std::to_string(daemon.Pid())),
              std::string::npos)
        << log;
    // The daemon's own account of it.
    EXPECT_NE(daemon.DaemonLog().find(cannot), std::string::npos) << daemon.DaemonLog();

    // nivora is the default module: what goes to it is heard all the same.
    EXPECT_EQ(SpdSay(daemon, {"-w", "Heard all the same."}).status, 0);
    EXPECT_EQ(SpdSay(daemon, {"-w", "-o", "nivora", "Asked of nivora."}).status, 0);
    EXPECT_TRUE(WaitForFileText(Recorded(), "Asked of nivora.", kSpeechTime));
    EXPECT_NE(test::ReadFile(Recorded()).find("Heard all the same."), std::string::npos);

    EmulatedDevice device(dir_, Port());
    ASSERT_TRUE(daemon.Reload("nivora")) << daemon.ModuleLog("nivora");
    EXPECT_EQ(SpdSay(daemon, {"-w", "After the reload."}).status, 0);
    EXPECT_TRUE(device.WaitForSpoken("After the reload.", kSpeechTime)) << device.SpokenText();
    EXPECT_EQ(SpdSay(daemon, {"-w", "-o", "recorder", "The other one too."}).status, 0);
    EXPECT_TRUE(WaitForFileText(Recorded(), "The other one too.", kSpeechTime));
}

// ---- why a port will not open -------------------------------------------------------

// What a case does to the port the module is given; it may start the emulator
// and hold on to what it opened until the test ends.
struct PortSetUp {
    std::unique_ptr<test::EmulatorProcess> emulator;
    int heldFd = -1;
    ~PortSetUp() {
        if (heldFd >= 0) close(heldFd);
    }
};

struct OpenFailure {
    const char* name;
    // Returns the port, and the reason the module must give.
    std::function<std::pair<std::string, std::string>(const TempDir&, PortSetUp&)> make;
    // The permission case needs the daemon to be another user than root.
    bool asAnotherUser = false;
};

void PrintTo(const OpenFailure& c, std::ostream* out) { *out << c.name; }

std::string SystemWords(int code) {
    return std::string(" (") + std::strerror(code) + ", code " + std::to_string(code) + ")";
}

std::string GroupOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return "?";
    const group* owner = getgrgid(status.st_gid);
    return owner != nullptr ? owner->gr_name : "?";
}

const OpenFailure kOpenFailures[] = {
    {"NoSuchDevice",
     [](const TempDir& dir, PortSetUp&) {
         return std::make_pair(dir.File("ttyUSB0"), NoSuchDevice());
     }},
    {"PermissionDenied",
     [](const TempDir& dir, PortSetUp& setUp) {
         setUp.emulator = std::make_unique<test::EmulatorProcess>(dir);
         const std::string line = setUp.emulator->SlavePath();
         // Root opens anything: a test run as root runs the daemon as
         // nobody, to whom the line is closed; any other user closes it.
         if (geteuid() != 0) chmod(line.c_str(), 0);
         return std::make_pair(
             line, "permission denied: add yourself to the group " + GroupOf(line) +
                       ", which owns the port, then log out and in again" + SystemWords(EACCES));
     },
     true},
    {"HeldByAnotherProgram",
     [](const TempDir& dir, PortSetUp& setUp) {
         setUp.emulator = std::make_unique<test::EmulatorProcess>(dir);
         const std::string line = setUp.emulator->SlavePath();
         // As another program holds a port: open, and locked.
         setUp.heldFd = open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
         const bool held = setUp.heldFd >= 0 && flock(setUp.heldFd, LOCK_EX | LOCK_NB) == 0;
         return std::make_pair(line, held ? "in use by another program" + SystemWords(EWOULDBLOCK)
                                          : "(the test could not hold the line)");
     }},
    {"DevNull",
     [](const TempDir&, PortSetUp&) {
         return std::make_pair(std::string("/dev/null"), "not a serial port" + SystemWords(ENOTTY));
     }},
    {"AFolder",
     [](const TempDir& dir, PortSetUp&) {
         return std::make_pair(dir.Path(), "not a serial port" + SystemWords(EISDIR));
     }},
};

class OpenFailureTest : public NoSynthesizerTest,
                        public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, IsSaidInTheInitReplyTheModulesLogAndTheDaemonsOwn) {
    PortSetUp setUp;
    const auto [port, reason] = GetParam().make(dir_, setUp);
    const DaemonUser user =
        GetParam().asAnotherUser && geteuid() == 0 ? DaemonUser::kNobody : DaemonUser::kTheTests;
    PrivateDaemon daemon(dir_, {{"nivora", port}, Recorder()}, "", user);
    const std::string cannot = "cannot open the port " + port + ": " + reason;
    EXPECT_NE(daemon.ModuleLog("nivora").find("> 399-" + cannot + "\n"), std::string::npos)
        << daemon.ModuleLog("nivora");
    EXPECT_NE(daemon.ModuleErrors("nivora").find("sd_nivora: " + cannot + "\n"), std::string::npos)
        << daemon.ModuleErrors("nivora");
    EXPECT_NE(daemon.DaemonLog().find(cannot), std::string::npos) << daemon.DaemonLog();
}

INSTANTIATE_TEST_SUITE_P(Reasons, OpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- switched off in the middle of a sentence ------------------------------------------

struct SwitchedOff {
    const char* name;
    const char* off;   // the emulator's far-end command
    const char* said;  // what the module's log says of the line
    const char* on;    // and back
};

void PrintTo(const SwitchedOff& c, std::ostream* out) { *out << c.name; }

class SwitchedOffTest : public NoSynthesizerTest,
                        public ::testing::WithParamInterface<SwitchedOff> {};

TEST_P(SwitchedOffTest, EndsTheMessageSaysWhatIsKnownAndSpeaksOnceItIsBack) {
    EmulatedDevice device(dir_, Port());
    PrivateDaemon daemon(dir_, {{"nivora", Port()}});
    std::string text = R"(<speak>The first words.<mark name="one"/>)";
    for (int i = 0; i < 40; ++i) text += " Then sentence " + std::to_string(i) + " follows.";
    auto client = StartClient(daemon, {"module=nivora", "ssml=" + text + "</speak>",
                                       "wait=mark:one:30", "wait=end|cancel:60"});
    std::vector<std::string> lines;
    while (auto line = client->ReadLine(kClientEnd)) {
        lines.push_back(*line);
        if (*line == "mark one") {
            ASSERT_TRUE(device.Command(GetParam().off));
        }
    }
    EXPECT_EQ(client->WaitExit(kClientEnd), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "cancel");

    const std::string log = dir_.File("speechd-log/nivora.log");
    ASSERT_TRUE(WaitForFileText(log, "no index mark back for ", kSpeechTime))
        << test::ReadFile(log);
    const std::string errors = daemon.ModuleErrors("nivora");
    EXPECT_NE(errors.find(" s: the message was ended. Is the synthesizer switched on and "
                          "connected? "),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find(GetParam().said), std::string::npos) << errors;
    EXPECT_EQ(errors.find("is open again"), std::string::npos) << errors;

    ASSERT_TRUE(device.Command(GetParam().on));
    EXPECT_EQ(SpdSay(daemon, {"-w", "-o", "nivora", "Back on."}).status, 0);
    EXPECT_TRUE(device.WaitForSpoken("Back on.", kSpeechTime)) << device.SpokenText();
}

INSTANTIATE_TEST_SUITE_P(
    Line, SwitchedOffTest,
    ::testing::Values(SwitchedOff{"PortGone", "vanish", " went away (the adapter unplugged",
                                  "return"},
                      SwitchedOff{"DeviceTakesNoBytes", "hold", "takes no bytes", "release"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nivora::speechd::testing

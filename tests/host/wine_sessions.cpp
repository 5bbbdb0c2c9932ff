// The end-to-end cases over the DLL under Wine, and what only a Windows
// host has: an index callback that pops its own arguments, COM port names
// in the 39 characters before the first ':', and settings files looked for
// in the Windows folder.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "host_session_test.h"

namespace nivora::e2e {

INSTANTIATE_TEST_SUITE_P(Host, HostSession,
                         ::testing::Values(BackendChoice{"wine", MakeWineBackend}), BackendName);

TEST(WineHost, ReportsMarksToACallbackThatPopsItsOwnArguments) {
    TempDir dir("e2e");
    auto backend = MakeWineBackend(dir);
    Emulator emulator(dir, {"--instant"});
    const std::string port = backend->AttachLine(emulator.Link());
    // Every mark is a callback; had the driver not restored its stack after
    // one, the calls that follow would crash or answer garbage.
    const HostRun run =
        backend->RunHost({"open", port, "speak", "a{index 99} b{index 100} c{flush}", "poll-until",
                          "100", "10000", "notify", "5", "voices", "close"},
                         {"--callback", "stdcall"});
    emulator.StopAndReadTrace();

    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "open 0", "speak 0", "mark 99", "mark 100", "mark 5", "notify 1005",
                             "voices 8 Paul VADER JIMMY MIKE DAVE Kit RANDY ROBERT", "close 0"}))
        << run.errors;
    EXPECT_EQ(run.status, 0);
}

// A name too long for the port field is cut with a line in the log that
// says so and names what was opened instead; options after ':' are no part
// of the name, and COM5 opens.
TEST(WineHost, ALongPortNameIsCutWithALogLineAndOptionsAfterAColonStillOpenThePort) {
    TempDir dir("e2e");
    auto backend = MakeWineBackend(dir);
    Emulator emulator(dir, {"--instant"});
    const std::string port = backend->AttachLine(emulator.Link());
    const std::string longName = port + std::string(40, 'x');
    const std::string log = dir.File("names.log");
    const HostRun run = backend->RunHost({"open", longName, "open", port + ":9600,n,8,1", "close"},
                                         {}, {{"NIVORA_LOG", backend->HostPath(log)}});
    emulator.StopAndReadTrace();

    ASSERT_EQ(run.lines.size(), 4u) << run.errors;
    EXPECT_EQ(run.lines[0], "open 122");
    EXPECT_EQ(run.lines[1].rfind("cannot open " + longName + ": no such device (", 0), 0u)
        << run.lines[1];
    EXPECT_EQ(run.lines[2], "open 0");
    EXPECT_EQ(run.lines[3], "close 0");
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("port name longer than 39 characters: only \"" + longName.substr(0, 39) +
                        "\" is opened"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("port \"" + port + "\" opened"), std::string::npos) << text;
}

// A port that is not there and a port another program holds: the reason
// follows the failed open. Wine opens a COM port's device without asking
// whether another program holds it; a line set exclusive (TIOCEXCL) is the
// one it cannot open, once its server lacks the right to override that.
TEST(WineHost, SaysWhyAComPortWouldNotOpen) {
    TempDir dir("e2e");
    auto backend = MakeWineBackend(dir);
    Emulator emulator(dir, {"--instant"});
    const std::string port = backend->AttachLine(emulator.Link());
    const int hold = open(emulator.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(hold, 0);
    ASSERT_EQ(ioctl(hold, TIOCEXCL), 0);
    backend->RunThrough({"setpriv", "--bounding-set=-sys_admin", "--inh-caps=-sys_admin"});
    const HostRun run = backend->RunHost({"open", "COM9", "open", port, "open", "NUL"});
    close(hold);
    emulator.StopAndReadTrace();

    ASSERT_EQ(run.lines.size(), 6u) << run.errors;
    EXPECT_EQ(run.lines[0], "open 122");
    EXPECT_EQ(run.lines[1].rfind("cannot open COM9: no such device (", 0), 0u) << run.lines[1];
    EXPECT_EQ(run.lines[2], "open 122");
    // Wine reports the held line as a lock violation (33).
    EXPECT_EQ(run.lines[3].rfind("cannot open " + port + ": in use by another program (", 0), 0u)
        << run.lines[3];
    EXPECT_EQ(run.lines[4], "open 122");
    EXPECT_EQ(run.lines[5], "cannot open NUL: not a serial port");
}

// A settings file named without its folder is looked for in the Windows
// folder, not the current one: the host says so.
TEST(WineHost, WarnsThatABareSettingsFileNameIsLookedForInTheWindowsFolder) {
    TempDir dir("e2e");
    auto backend = MakeWineBackend(dir);
    const HostRun run = backend->RunHost({"settings", "my.ini"});
    EXPECT_EQ(run.lines, (std::vector<std::string>{"settings 0"}));
    EXPECT_NE(run.errors.find("looks for my.ini as C:\\windows\\my.ini"), std::string::npos)
        << run.errors;
}

// The ports the system lists, and a probe of the ports named: only those
// are opened (the prefix also maps COM1 to the machine's own port).
TEST(WineHost, FindListsTheComPortsAndProbesOnlyThoseNamed) {
    TempDir dir("e2e");
    auto backend = MakeWineBackend(dir);
    Emulator emulator(dir, {"--instant"});
    const std::string port = backend->AttachLine(emulator.Link());
    const HostRun listed = backend->RunFind({});
    const HostRun probed = backend->RunFind({"--probe", port, "COM9"});
    const auto trace = emulator.StopAndReadTrace();

    EXPECT_NE(std::find(listed.lines.begin(), listed.lines.end(),
                        "port " + port + " (\\Device\\Serial4)"),
              listed.lines.end())
        << listed.errors;
    EXPECT_EQ(listed.status, 0);
    ASSERT_GE(probed.lines.size(), 6u) << probed.errors;
    EXPECT_EQ(std::vector<std::string>(probed.lines.begin() + 1, probed.lines.begin() + 5),
              (std::vector<std::string>{"port " + port + " (\\Device\\Serial4)",
                                        "probe " + port + ": answered", "port COM9",
                                        "probe COM9: cannot open: no such device (File not "
                                        "found., code 2)"}));
    EXPECT_EQ(probed.lines.back(), "choose " + port + " for the synthesizer in the screen reader");
    EXPECT_EQ(probed.status, 0);
    EXPECT_EQ(EventsOf(trace, {"index", "mark"}),
              (std::vector<std::string>{"index 42", "mark 42 sent"}));
}

}  // namespace nivora::e2e

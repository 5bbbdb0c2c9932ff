// The end-to-end cases over the DLL under Wine, and what only a Windows
// host has: an index callback that pops its own arguments, and port names
// in the 39 characters before the first ':'.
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

    EXPECT_EQ(run.lines, (std::vector<std::string>{"open 122", "open 0", "close 0"})) << run.errors;
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("port name longer than 39 characters: only \"" + longName.substr(0, 39) +
                        "\" is opened"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("port \"" + port + "\" opened"), std::string::npos) << text;
}

}  // namespace nivora::e2e

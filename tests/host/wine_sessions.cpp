// The end-to-end cases over the DLL under Wine, and what only a Windows
// host has: an index callback that pops its own arguments.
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

}  // namespace nivora::e2e

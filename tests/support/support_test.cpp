// The helpers other tests stand on: what would make a test hang, leave a
// process behind or share a line with another test.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/emulator_process.h"
#include "tests/support/temp_dir.h"

namespace nivora::test {
namespace {

using namespace std::string_literals;

// Bounds waits that should end much sooner, so a hang becomes a failed check after 10 s instead of
// a stalled run.
constexpr Milliseconds kWait{10000};

SpawnOptions Shell(const std::string& script) {
    SpawnOptions spawn;
    spawn.argv = {"sh", "-c", script};
    return spawn;
}

TEST(ChildProcess, StopKillsAChildThatIgnoresTheSignalOnceTheWaitRunsOut) {
    // exec: the shell becomes the sleeper, so no grandchild outlives the kill.
    ChildProcess child(Shell("trap '' TERM; echo ready; exec sleep 60"));
    // Reading "ready" first proves the trap is set: a SIGTERM that came earlier would end the
    // shell at once and give 128 + 15 = 143. An ignored signal stays ignored across exec, so sleep
    // ignores it too, and only the SIGKILL after 200 ms ends it, giving 128 + 9 = 137.
    ASSERT_EQ(child.ReadLine(kWait), "ready");
    EXPECT_EQ(child.Stop(SIGTERM, Milliseconds(200)), 128 + SIGKILL);
    EXPECT_EQ(child.WaitExit(Milliseconds(0)), 128 + SIGKILL) << "reaped, its status kept";
}

TEST(ChildProcess, WaitingDrainsAnOutputLargerThanThePipeAndKeepsIt) {
    constexpr int kLines = 40000;  // 200 kB, several times what a pipe holds
    ChildProcess child(Shell("yes line | head -n " + std::to_string(kLines) + "; echo end"));
    // Nothing has been read yet, so the child can finish only if WaitExit itself empties the pipe;
    // the ReadLine calls below then get the lines it kept.
    ASSERT_EQ(child.WaitExit(kWait), 0) << "a full pipe held the child up";
    int lines = 0;
    std::optional<std::string> line;
    while ((line = child.ReadLine(kWait)) && *line == "line") ++lines;
    // The loop leaves the first line that differs in `line`, so a lost or torn line shows up as a
    // short count here and as something other than "end" below.
    EXPECT_EQ(lines, kLines);
    EXPECT_EQ(line, "end");
    EXPECT_FALSE(child.ReadLine(kWait)) << "the output has ended";
}

TEST(ChildProcess, ReportsTheExitStatusAndAProgramThatCannotStart) {
    SpawnOptions failing = Shell("echo out; echo err >&2; exit 3");
    TempDir dir("support");
    failing.stdoutPath = dir.File("out");
    failing.stderrPath = dir.File("err");
    EXPECT_EQ(RunToEnd(failing, kWait), 3);
    EXPECT_EQ(ReadFile(dir.File("out")), "out\n");
    EXPECT_EQ(ReadFile(dir.File("err")), "err\n");
    // A timeout gives -1, which no exit status (0 to 255) can be mistaken for.
    EXPECT_EQ(RunToEnd(Shell("exec sleep 60"), Milliseconds(200)), -1);
    EXPECT_THROW(ChildProcess({{dir.File("no-such-program")}}), std::runtime_error);
}

TEST(TempDir, IsFreshAndGoesWithEverythingInIt) {
    std::string path;
    {
        TempDir first("support"), second("support");
        path = first.Path();
        EXPECT_NE(first.Path(), second.Path());
        EXPECT_NE(path.find("nivora-support-"), std::string::npos) << path;
        // The s suffix keeps all 10 bytes; a plain literal would become a string cut at the null,
        // 5 bytes long, and the comparison below would prove nothing about binary content.
        WriteFile(first.File("a"), "bytes\0kept"s);
        ASSERT_EQ(mkdir(first.File("sub").c_str(), 0700), 0);
        WriteFile(first.File("sub/b"), "");
        EXPECT_EQ(ReadFile(first.File("a")), "bytes\0kept"s);
    }
    struct stat st {};
    EXPECT_NE(lstat(path.c_str(), &st), 0) << path << " outlived its TempDir";
}

TEST(EmulatorProcess, TwoInOneDirectoryEachHaveALineOfTheirOwn) {
    TempDir dir("support");
    EmulatorProcess first(dir, {"--instant"});
    EmulatorProcess second(dir, {"--instant"});
    EXPECT_NE(first.Link(), second.Link());
    EXPECT_NE(first.SlavePath(), second.SlavePath());
    char target[256] = {};
    // readlink adds no terminating null; the zeroed array and the byte held back from it keep
    // `target` a valid C string for the comparison.
    ASSERT_GT(readlink(first.Link().c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(target, first.SlavePath());
    EXPECT_EQ(first.Stop(SIGTERM), 0);
    EXPECT_TRUE(second.StopAndReadTrace().empty()) << "nothing was sent";
}

TEST(EmulatorProcess, SaysWhyWhenTheEmulatorDoesNotStart) {
    TempDir dir("support");
    try {
        EmulatorProcess emulator(dir, {"--no-such-option"});
        // Reached only when the constructor returns without throwing.
        ADD_FAILURE() << "started with an unknown option";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("unknown argument \"--no-such-option\""),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace nivora::test

// sd_nivora on its own, as the daemon starts it: its configuration file as
// its argument, INIT on its stdin, the emulated synthesizer as the device.
// What the configuration names as the module's log or as the driver's
// settings may be no regular file; INIT is answered all the same, well
// within the time the module allows itself for a device that does not
// answer, and the module says why in its reply and on stderr.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/support/child_process.h"
#include "tests/support/emulator_process.h"
#include "tests/support/temp_dir.h"

namespace nivora::speechd::testing {
namespace {

using test::Milliseconds;
using test::ReadFile;
using test::TempDir;

// A hang guard for the whole run, start to end; below the 15 s the module
// waits for a device that does not answer, so that an INIT answered only by
// giving up on the device fails too.
constexpr Milliseconds kInitBound{10000};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

struct NotAFileCase {
    const char* name;
    const char* option;  // NivoraLog or NivoraSettings
    bool fifo;           // a FIFO that no one opens at its other end; else /dev/zero
    const char* said;    // what stderr says, after the path
};

void PrintTo(const NotAFileCase& c, std::ostream* out) { *out << c.name; }

class ModuleInit : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(ModuleInit, IsAnsweredAtOnceWhenAFileItNamesIsNoRegularFile) {
    const NotAFileCase& c = GetParam();
    TempDir dir("sd-init");
    const std::string path = c.fifo ? dir.File("named.fifo") : "/dev/zero";
    if (c.fifo) ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    test::EmulatorProcess emulator(dir, {"--instant"});
    const std::string config = dir.File("nivora.conf");
    test::WriteFile(config, "NivoraPort " + Quoted(emulator.Link()) + "\nNivoraLibrary " +
                                Quoted(NIVORA_LIBRARY) + "\n" + c.option + " " + Quoted(path) +
                                "\n");
    test::WriteFile(dir.File("daemon-says"), "INIT\n");  // then the end of input: QUIT

    test::SpawnOptions module;
    module.argv = {NIVORA_SPEECHD_MODULE, config};
    module.stdinPath = dir.File("daemon-says");
    module.stdoutPath = dir.File("module.out");
    module.stderrPath = dir.File("module.err");
    EXPECT_EQ(test::RunToEnd(module, kInitBound), 0) << "killed after the bound, or failed";

    // The reason in the reply too, where the daemon's log shows it.
    const std::string reply = ReadFile(module.stdoutPath);
    EXPECT_EQ(reply.rfind("299-nivora: 8 voices on " + emulator.Link() + "\n299-", 0), 0u) << reply;
    EXPECT_NE(reply.find(path + c.said + "\n"), std::string::npos) << reply;
    const std::string last = "\n299 OK LOADED SUCCESSFULLY\n";
    EXPECT_EQ(reply.substr(reply.size() - std::min(reply.size(), last.size())), last) << reply;
    EXPECT_NE(ReadFile(module.stderrPath).find(path + c.said), std::string::npos)
        << ReadFile(module.stderrPath);
}

INSTANTIATE_TEST_SUITE_P(
    NotAFile, ModuleInit,
    ::testing::Values(
        NotAFileCase{"LogIsAFifoNoOneReads", "NivoraLog", true, " (is a FIFO)"},
        NotAFileCase{"SettingsAreAFifoNoOneWrites", "NivoraSettings", true,
                     " is a FIFO: the driver keeps its own settings"},
        NotAFileCase{"SettingsAreADevice", "NivoraSettings", false,
                     " is a device: the driver keeps its own settings"}),
    [](const auto& info) { return std::string(info.param.name); });

// Run by hand, --help says what the module is and where its configuration
// and manual are, without reading its input (a terminal left open); an
// option it does not know is an error.
TEST(ModuleUsage, HelpPrintsTheUsageAndExitsWithoutReadingItsInput) {
    TempDir dir("sd-help");
    test::SpawnOptions help;
    help.argv = {NIVORA_SPEECHD_MODULE, "--help"};
    help.stdinPipe = true;  // never written to nor closed
    help.stdoutPath = dir.File("help.out");
    ASSERT_EQ(test::RunToEnd(help, kInitBound), 0) << "killed after the bound, or failed";
    const std::string usage = ReadFile(help.stdoutPath);
    for (const char* words : {"usage: sd_nivora CONFIGURATION-FILE", "nivora.conf", "speechd.conf",
                              "/speech-dispatcher/modules/", "man sd_nivora"}) {
        EXPECT_NE(usage.find(words), std::string::npos) << words << " in:\n" << usage;
    }

    test::SpawnOptions unknown = help;
    unknown.argv = {NIVORA_SPEECHD_MODULE, "--verbose"};
    unknown.stdoutPath = dir.File("unknown.out");
    unknown.stderrPath = dir.File("unknown.err");
    EXPECT_EQ(test::RunToEnd(unknown, kInitBound), 2);
    EXPECT_EQ(ReadFile(unknown.stderrPath), usage);
    EXPECT_EQ(ReadFile(unknown.stdoutPath), "");
}

}  // namespace
}  // namespace nivora::speechd::testing

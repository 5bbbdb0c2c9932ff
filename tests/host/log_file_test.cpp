// The log file in a host session, over the native library and the DLL under
// Wine alike: a FIFO whose reader never reads holds no host up, and two
// hosts logging into one file keep it, and its .old, within the cap. Each
// host runs as a child process killed after a bound far past what its calls
// take, so that a write that waits fails the case instead of holding the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "host_session_test.h"

namespace nivora::e2e {

namespace {

constexpr Milliseconds kHangGuard{60000};
constexpr std::size_t kLogCapBytes = 1024 * 1024;  // the log's documented cap
constexpr std::size_t kLongestLine = 4096 + 32;    // a write in the wire notation, stamped

// A settings file in `dir` that switches the log on to `log` (as the host names it).
std::string LoggingTo(const TempDir& dir, const std::string& name, const std::string& log,
                      bool wire) {
    const std::string path = dir.File(name);
    WriteFile(path, "[Diagnostics]\nLogFile=" + log + "\nLogWire=" + (wire ? "1" : "0") + "\n");
    return path;
}

}  // namespace

// The log file is a FIFO whose reader never reads. Writes used to go in
// until its pipe was full, then held the host for good; now the log is
// refused before a byte goes in, however much is logged, and the ring says
// why in the log file switched on next (first after one refusal, since the
// lines logged after the second push it out of the ring).
TEST_P(HostSession, ALogFileThatIsAFifoNobodyEmptiesNeverHoldsTheHost) {
    const std::string fifo = dir_.File("log.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // and never reads
    ASSERT_GE(reader, 0);
    const std::string then = dir_.File("then.log");
    const std::string intoFifo = LoggingTo(dir_, "fifo.ini", backend_->HostPath(fifo), true);
    const std::string intoFile = LoggingTo(dir_, "then.ini", backend_->HostPath(then), false);
    // More than a pipe holds: some hundred kilobytes of lines.
    const SpawnOptions host = backend_->HostCommand(
        {"settings", backend_->HostPath(intoFifo), "settings", backend_->HostPath(intoFile),
         "settings", backend_->HostPath(intoFifo), "repeat", "5000", "stop", "settings",
         backend_->HostPath(intoFile)},
        {}, {}, "host");
    EXPECT_EQ(RunToEnd(host, kHangGuard), 0) << "killed after the bound, or failed";

    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "a line went into the FIFO";
    ::close(reader);
    const std::vector<std::string> texts = LogTexts(then);
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "log file " + backend_->HostPath(fifo) +
                            " (LogFile in the settings) is not a regular file: log off"),
              texts.end())
        << ReadFile(then);
}

// Two hosts log into one file at once, each enough to fill it more than
// once. The cap is the file's own size, whoever wrote it, and a full file is
// emptied into .old under a lock both take: neither file passes the cap,
// .old is a file that was full (not one a host took for full by counting
// only its own lines), and every line of either host is whole.
TEST_P(HostSession, TwoHostsLoggingIntoOneFileKeepItAndItsOldWithinTheCap) {
    const std::string log = dir_.File("shared.log");
    const std::string settings = LoggingTo(dir_, "shared.ini", backend_->HostPath(log), false);
    // StopSpeech logs "StopSpeech", Close with no port "Close (no port open)".
    const std::string repeats = "50000";
    ChildProcess stopping(backend_->HostCommand(
        {"settings", backend_->HostPath(settings), "repeat", repeats, "stop"}, {}, {}, "stopping"));
    ChildProcess closing(backend_->HostCommand(
        {"settings", backend_->HostPath(settings), "repeat", repeats, "close"}, {}, {}, "closing"));
    EXPECT_EQ(stopping.WaitExit(kHangGuard), 0);
    EXPECT_EQ(closing.WaitExit(kHangGuard), 0);

    const std::string now = ReadFile(log), old = ReadFile(log + ".old");
    EXPECT_LE(now.size(), kLogCapBytes);
    EXPECT_LE(old.size(), kLogCapBytes);
    EXPECT_GT(old.size(), kLogCapBytes - kLongestLine) << ".old is a file that was full";
    const std::regex wholeLine(R"( *\d+ ms  .+|---- nivora diagnostic log, .*)");
    std::size_t stops = 0, closes = 0;
    for (const std::string& line : SplitLines(old + now)) {
        ASSERT_TRUE(std::regex_match(line, wholeLine)) << "a line cut or mixed: " << line;
        stops += line.find("  StopSpeech") != std::string::npos ? 1 : 0;
        closes += line.find("  Close (no port open)") != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(stops, 0u);
    EXPECT_GT(closes, 0u);
}

}  // namespace nivora::e2e

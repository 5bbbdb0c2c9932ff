// The emulator program itself: started on a real pty, spoken to as the driver
// would, stopped by a signal or its time-out. Every wait is bounded.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio.h"
#include "json_line.h"

namespace nivora::emulator {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 10000;  // generous: the sanitizer build starts slowly

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "emulator-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The emulator as a child process, its stdout read line by line.
class Emulator {
public:
    explicit Emulator(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv{const_cast<char*>(NIVORA_EMULATOR_PATH)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        stdout_ = out[0];
    }

    ~Emulator() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (line_ >= 0) ::close(line_);
        if (stdout_ >= 0) ::close(stdout_);
    }

    // The next line of stdout, or nothing at end of output or after the wait.
    std::optional<std::string> ReadLine(int timeoutMs = kWaitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto nl = buffered_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffered_.substr(0, nl);
                buffered_.erase(0, nl + 1);
                lines_.push_back(line);
                return line;
            }
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, MsLeft(deadline)) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffered_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Reads lines until one contains the words; false when the output ends or the wait runs out.
    bool WaitForLine(const std::string& words) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (auto line = ReadLine(MsLeft(deadline)))
            if (line->find(words) != std::string::npos) return true;
        return false;
    }

    // Reads the first line, "pty PATH", and opens the line as the driver would.
    std::string OpenLine(const std::string& path = "") {
        const auto first = ReadLine();
        if (!first || first->rfind("pty ", 0) != 0) return "";
        slave_ = first->substr(4);
        line_ = ::open((path.empty() ? slave_ : path).c_str(), O_RDWR | O_NOCTTY);
        return slave_;
    }

    void Send(const std::string& bytes) {
        ASSERT_EQ(::write(line_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Mark bytes sent back, until count have come or the wait ran out.
    std::vector<int> ReadMarks(std::size_t count) {
        std::vector<int> marks;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (marks.size() < count) {
            pollfd p{line_, POLLIN, 0};
            if (::poll(&p, 1, MsLeft(deadline)) <= 0) break;
            unsigned char b;
            if (::read(line_, &b, 1) == 1) marks.push_back(b);
        }
        return marks;
    }

    void Signal(int signo) { ::kill(pid_, signo); }

    // The exit status, or -1 when it did not end within the wait.
    int WaitExit() {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // Drains stdout meanwhile so a full pipe cannot hold the child up.
            ReadLine(10);
        }
        return -1;
    }

    // Every line read so far, and then the rest up to the end of output.
    const std::vector<std::string>& AllLines() {
        while (ReadLine(kWaitMs)) {}
        return lines_;
    }

    bool Started() const { return pid_ > 0 && stdout_ >= 0; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int stdout_ = -1;
    int line_ = -1;
    std::string slave_;
    std::string buffered_;
    std::vector<std::string> lines_;
};

TEST(EmulatorProcess, InstantSessionSendsMarksBackAndStopsCleanlyOnSigterm) {
    TempDir dir;
    const std::string link = dir.File("line"), json = dir.File("trace.json"),
                      svg = dir.File("timeline.svg");
    Emulator emulator({"--instant", "--link", link, "--trace-json", json, "--timeline", svg});
    ASSERT_TRUE(emulator.Started());
    const std::string slave = emulator.OpenLine(link);
    ASSERT_FALSE(slave.empty());
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), slave);

    emulator.Send("\x01@\0"s);
    emulator.Send(
        "\x01"
        "6B\0"s);
    emulator.Send(
        "Hello\x01"
        "17i\0world\x01"
        "18i\0"s);
    EXPECT_EQ(emulator.ReadMarks(2), (std::vector<int>{17, 18}));
    ASSERT_TRUE(emulator.WaitForLine("mark 18 sent"));

    emulator.Signal(SIGTERM);
    EXPECT_EQ(emulator.WaitExit(), 0);
    const auto& lines = emulator.AllLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" exit SIGTERM"), std::string::npos) << lines.back();
    for (const char* expected : {" reset", " command B 6", " packet \"Hello\"", " index 17",
                                 " mark 17 sent", " packet \"world\""})
        EXPECT_TRUE(std::any_of(
            lines.begin(), lines.end(),
            [&](const std::string& l) { return l.find(expected) != std::string::npos; }))
            << "missing: " << expected;

    struct stat st {};
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link outlives the emulator";
    std::istringstream jsonLines(ReadFile(json));
    std::string line, lastEvent;
    int count = 0;
    while (std::getline(jsonLines, line)) {
        const auto fields = ParseJsonLine(line);
        ASSERT_TRUE(fields) << line;
        lastEvent = fields->at("event");
        ++count;
    }
    EXPECT_EQ(count + 1, static_cast<int>(lines.size())) << "one JSON line per trace line";
    EXPECT_EQ(lastEvent, "exit");
    EXPECT_NE(ReadFile(svg).find("</svg>"), std::string::npos);
}

TEST(EmulatorProcess, CancelWhileSpeakingDropsTheOldMarksButNotLaterOnes) {
    Emulator emulator({});
    ASSERT_FALSE(emulator.OpenLine().empty());
    // At speed 0 this text takes seconds to speak; its mark must never come back.
    emulator.Send(
        "\x01"
        "0s\0"s);
    emulator.Send(std::string(120, 'a') +
                  "\x01"
                  "17i\0"s);
    ASSERT_TRUE(emulator.WaitForLine("index 17"));
    emulator.Send("\x18"s);
    ASSERT_TRUE(emulator.WaitForLine("cancel"));
    emulator.Send(
        "\x01"
        "9s\0ok\x01"
        "5i\0"s);
    // Marks go back in order, so mark 17 would have come before mark 5.
    EXPECT_EQ(emulator.ReadMarks(1), std::vector<int>{5});
    emulator.Signal(SIGINT);
    EXPECT_EQ(emulator.WaitExit(), 0);
    EXPECT_NE(emulator.AllLines().back().find("exit SIGINT"), std::string::npos);
}

TEST(EmulatorProcess, TimeOutEndsTheSessionByItselfAndQuietKeepsOnlyThePtyLine) {
    Emulator emulator({"--timeout", "0.2", "--quiet"});
    ASSERT_FALSE(emulator.OpenLine().empty());
    EXPECT_EQ(emulator.WaitExit(), 0);
    EXPECT_EQ(emulator.AllLines().size(), 1u) << "only the pty line";
}

TEST(EmulatorProcess, JsonTraceCanTakeThePlaceOfTheHumanOne) {
    Emulator emulator({"--instant", "--trace-json", "-", "--timeout", "30"});
    ASSERT_FALSE(emulator.OpenLine().empty());
    emulator.Send("hi\0"s);
    const auto line = emulator.ReadLine();
    ASSERT_TRUE(line);
    const auto fields = ParseJsonLine(*line);
    ASSERT_TRUE(fields) << *line;
    EXPECT_EQ(fields->at("event"), "packet");
    EXPECT_EQ(fields->at("text"), "hi");
}

TEST(EmulatorProcess, AudioIsWrittenAtExitOrRefusedWhenNotBuilt) {
    TempDir dir;
    const std::string wav = dir.File("speech.wav");
    Emulator emulator({"--instant", "--audio", wav});
    if (!AudioAvailable()) {
        EXPECT_EQ(emulator.WaitExit(), 2);
        return;
    }
    ASSERT_FALSE(emulator.OpenLine().empty());
    emulator.Send("hello there\0"s);
    ASSERT_TRUE(emulator.WaitForLine("packet \"hello there\""));
    emulator.Signal(SIGTERM);
    EXPECT_EQ(emulator.WaitExit(), 0);
    const std::string bytes = ReadFile(wav);
    ASSERT_GT(bytes.size(), 44u + 1000u) << "a second of speech is thousands of samples";
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
}

TEST(EmulatorProcess, RefusesUnknownArgumentsWithStatusTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"--timeout"}, {"--timeout", "soon"}}) {
        Emulator emulator(args);
        EXPECT_EQ(emulator.WaitExit(), 2) << args[0];
        EXPECT_TRUE(emulator.AllLines().empty()) << "no pty line when the arguments are wrong";
    }
}

}  // namespace
}  // namespace nivora::emulator

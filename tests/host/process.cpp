/*
 * Starts child programs with posix_spawnp, waits for them with time limits, and offers small file
 * and text helpers. The constructor leaves the child's pid, a pidfd for it and, when no stdout
 * path is given, the read end of a pipe. WaitExit polls the pidfd and stores the status once the
 * child is reaped; Stop and the destructor rely on that stored status to know whether the pid may
 * still be signalled. ReadLine takes lines from a buffer that FillBuffer tops up from the pipe.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace nivora::e2e {

namespace {

constexpr Milliseconds kReapAfterKill{5000};

// Splits at the first '=', so a value may hold more of them; names in `extra` replace inherited
// ones.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : extra) merged[name] = value;
    std::vector<std::string> result;
    for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into `texts`, which must outlive them unchanged; the closing null ends the
// list for posix_spawnp.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The posix_spawn calls return their error number instead of setting errno, so it is the result
// that is turned into text.
void Check(int result, const char* what) {
    if (result != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(result));
}

// Waits until `fd` is readable or `timeout` passes; true when readable.
bool WaitReadable(int fd, Milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        // Clamped at 0 because poll takes a negative timeout as no limit. After EINTR the time
        // left is worked out anew, so signals don't stretch the wait.
        const int ready = poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return false;
    }
}

}  // namespace

ChildProcess::ChildProcess(const SpawnOptions& options) {
    posix_spawn_file_actions_t actions;
    Check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    int pipeFds[2] = {-1, -1};
    if (options.stdoutPath.empty()) {
        // Close-on-exec on both ends: only the child's stdout, made by dup2,
        // survives, so no later child (a Wine helper) inherits the pipe.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const std::string stderrPath = options.stderrPath.empty() ? "/dev/null" : options.stderrPath;
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> argv = options.argv;
    std::vector<std::string> environment = MergedEnvironment(options.environment);
    std::vector<char*> argvPointers = PointersTo(argv);
    std::vector<char*> environmentPointers = PointersTo(environment);
    const int result = posix_spawnp(&pid_, argv.at(0).c_str(), &actions, nullptr,
                                    argvPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, the read end would never report the end of the output.
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    stdoutPipe_ = pipeFds[0];
    // Checked only now, so the file actions and the write end are released on failure too.
    Check(result, ("posix_spawnp " + argv.at(0)).c_str());
    // A child that has already ended stays a zombie until waitpid, so the pid still names it here.
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidFd_ < 0) throw std::runtime_error("pidfd_open failed");
}

ChildProcess::~ChildProcess() {
    // A stored status means the child was reaped and its pid may have been reused, so no signal is
    // sent then.
    if (!status_) {
        kill(pid_, SIGKILL);
        WaitExit(kReapAfterKill);
    }
    if (pidFd_ >= 0) close(pidFd_);
    if (stdoutPipe_ >= 0) close(stdoutPipe_);
}

std::optional<int> ChildProcess::WaitExit(Milliseconds timeout) {
    if (status_) return status_;
    if (!WaitReadable(pidFd_, timeout)) return std::nullopt;
    int raw = 0;
    if (waitpid(pid_, &raw, 0) != pid_) return std::nullopt;
    // Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

int ChildProcess::Stop(int signal, Milliseconds timeout) {
    if (!status_) kill(pid_, signal);
    if (auto status = WaitExit(timeout)) return *status;
    kill(pid_, SIGKILL);
    // Usually 137 after the forced kill; -1 when the child could not be reaped in that time
    // either.
    return WaitExit(kReapAfterKill).value_or(-1);
}

bool ChildProcess::FillBuffer(Milliseconds timeout) {
    if (stdoutPipe_ < 0 || !WaitReadable(stdoutPipe_, timeout)) return false;
    char chunk[4096];
    const ssize_t count = read(stdoutPipe_, chunk, sizeof chunk);
    // End of output and a read error both close the pipe for good; later calls return false at
    // once.
    if (count <= 0) {
        close(stdoutPipe_);
        stdoutPipe_ = -1;
        return false;
    }
    pending_.append(chunk, static_cast<std::size_t>(count));
    return true;
}

std::optional<std::string> ChildProcess::ReadLine(Milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is searched before the clock is checked, so a line already read is returned
        // even with a timeout of 0. A partial line stays in pending_ for the next call.
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !FillBuffer(left)) return std::nullopt;
    }
}

// Nothing here reads the child's pipe, so a program with much output needs stdoutPath set, or it
// blocks on a full pipe until the timeout.
int RunToEnd(const SpawnOptions& options, Milliseconds timeout) {
    ChildProcess child(options);
    if (auto status = child.WaitExit(timeout)) return *status;
    child.Stop(SIGKILL, kReapAfterKill);
    return -1;
}

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/nivora-e2e-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that can't be opened gives an empty string, not an error; binary mode keeps "\r\n" as it
// is.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// "a\n\nb\n" gives "a", "" and "b": a final newline adds no empty line, and a '\r' stays on its
// line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace nivora::e2e

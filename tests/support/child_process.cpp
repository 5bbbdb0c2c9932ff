/*
 * Starts a child with posix_spawnp and follows it through a pidfd and its stdout pipe, both waited
 * on with poll against a steady-clock deadline. Output goes from the pipe through TakeOutput into
 * pending_, from which ReadLine cuts lines; WriteInput and WaitExit call TakeOutput too, so a
 * child blocked on a full pipe cannot stall them. The exit status is collected once by WaitExit
 * and kept in status_, which Stop and the destructor consult before they signal the process id. A
 * descriptor member set to -1 means closed or not in use.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace nivora::test {

// Clamped at zero because the result goes to poll, where a negative timeout means waiting without
// end. The cast drops fractions, so 0.4 ms left counts as none.
Milliseconds TimeLeft(Clock::time_point deadline) {
    return std::max(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()),
                    Milliseconds(0));
}

namespace {

constexpr Milliseconds kReapAfterKill{5000};
constexpr std::size_t kReadChunk = 4096;

// The map keeps one entry per name, so a value in `extra` replaces the inherited one instead of
// standing beside it. Splitting at the first '=' leaves later ones in the value: A=b=c is the name
// A with the value b=c.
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

// The pointers lead into `texts` itself, so that vector must stay alive and unchanged until
// posix_spawnp has returned. The closing null marks the end of the array, as argv and the
// environment require.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// posix_spawn and its helpers return the error number instead of setting errno.
void Check(int result, const std::string& what) {
    if (result != 0) throw std::runtime_error(what + ": " + std::strerror(result));
}

// Polls `entries` until one is ready or `deadline`; the count ready, 0 when none.
int PollUntil(pollfd* entries, nfds_t count, Clock::time_point deadline) {
    for (;;) {
        // The time left is worked out anew on each round, so a signal that interrupts poll does
        // not prolong the wait. Any other poll error is reported as 0, which callers treat like a
        // timeout.
        const int ready = poll(entries, count, static_cast<int>(TimeLeft(deadline).count()));
        if (ready >= 0 || errno != EINTR) return ready < 0 ? 0 : ready;
    }
}

}  // namespace

ChildProcess::ChildProcess(const SpawnOptions& options) {
    if (options.argv.empty()) throw std::invalid_argument("a child process needs a program");
    posix_spawn_file_actions_t actions;
    Check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    int pipeFds[2] = {-1, -1};
    if (options.stdoutPath.empty()) {
        // Close-on-exec on both ends: only the child's stdout, made by dup2,
        // survives, so no later child (a Wine helper) inherits the pipe.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const std::string stderrPath = options.stderrPath.empty() ? "/dev/null" : options.stderrPath;
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A socket pair rather than a pipe, so that a write after the child has
    // gone fails (MSG_NOSIGNAL) instead of raising SIGPIPE in the test.
    int inputFds[2] = {-1, -1};
    if (options.stdinPipe) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputFds) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
        }
        posix_spawn_file_actions_adddup2(&actions, inputFds[0], STDIN_FILENO);
    } else {
        const std::string stdinPath = options.stdinPath.empty() ? "/dev/null" : options.stdinPath;
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath.c_str(), O_RDONLY, 0);
    }

    // Copies, because posix_spawnp takes pointers to non-const char and `options` is const.
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> environment = MergedEnvironment(options.environment);
    std::vector<char*> argvPointers = PointersTo(argv);
    std::vector<char*> environmentPointers = PointersTo(environment);
    const int result = posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                    environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copies of the child's ends. With the write end still open here,
    // reading stdout would not reach its end after the child exits; with the child's socket open,
    // a send could still succeed with nobody left to read it.
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    if (inputFds[0] >= 0) close(inputFds[0]);
    stdoutPipe_ = pipeFds[0];
    stdinPipe_ = inputFds[1];

    if (result != 0) {
        if (stdoutPipe_ >= 0) close(stdoutPipe_);
        Check(result, "posix_spawnp " + argv[0]);
    }
    // A descriptor for the child itself: it becomes readable when the child
    // ends, so waits can be bounded by poll instead of by sleeping.
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidFd_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        if (stdoutPipe_ >= 0) close(stdoutPipe_);
        throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
    }
}

// A set status_ means the child is already reaped and its process id may belong to another process
// by now, so the kill is skipped.
ChildProcess::~ChildProcess() {
    if (!status_) {
        kill(pid_, SIGKILL);
        WaitExit(kReapAfterKill);
    }
    close(pidFd_);
    if (stdoutPipe_ >= 0) close(stdoutPipe_);
    CloseInput();
}

bool ChildProcess::WriteInput(const std::string& bytes, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::size_t done = 0;
    while (done < bytes.size() && stdinPipe_ >= 0) {
        // MSG_DONTWAIT turns a full socket buffer into EAGAIN, which leads to the bounded poll
        // below instead of blocking past the deadline. A send may take only part of the bytes;
        // `done` marks where the next one goes on.
        const ssize_t written =
            send(stdinPipe_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
        // Stdout is watched along with stdin: a child stuck writing to a full pipe would not get
        // round to reading its input, and both sides would wait for each other.
        pollfd entries[2] = {{stdinPipe_, POLLOUT, 0}, {stdoutPipe_, POLLIN, 0}};
        const nfds_t count = stdoutPipe_ >= 0 ? 2 : 1;
        if (PollUntil(entries, count, deadline) == 0) return false;
        // Any event counts, not just POLLIN: at the end of the output poll may report POLLHUP
        // alone, and TakeOutput must then close the pipe, or each further poll would return at
        // once.
        if (count == 2 && entries[1].revents != 0) TakeOutput();
        if ((entries[0].revents & (POLLERR | POLLHUP)) != 0) return false;
    }
    // Without an open stdin pipe the loop does not run, so the result is true only for empty
    // `bytes`.
    return done == bytes.size();
}

void ChildProcess::CloseInput() {
    if (stdinPipe_ >= 0) close(stdinPipe_);
    // The -1 makes a second call do nothing, which the destructor relies on after an earlier
    // CloseInput.
    stdinPipe_ = -1;
}

std::optional<int> ChildProcess::WaitExit(Milliseconds timeout) {
    // waitpid can collect a child just once, so later calls answer from the stored status,
    // whatever their timeout.
    if (status_) return status_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd entries[2] = {{pidFd_, POLLIN, 0}, {stdoutPipe_, POLLIN, 0}};
        const nfds_t count = stdoutPipe_ >= 0 ? 2 : 1;
        if (PollUntil(entries, count, deadline) == 0) return std::nullopt;
        if (count == 2 && entries[1].revents != 0) TakeOutput();
        // Output still in the pipe at this point is not lost: the pipe stays open and ReadLine can
        // go on reading it after the exit.
        if (entries[0].revents != 0) break;
    }
    int raw = 0;
    if (waitpid(pid_, &raw, 0) != pid_) return std::nullopt;
    // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

// May take up to `timeout` and then kReapAfterKill more, since the wait after SIGKILL has its own
// bound. A child that has already ended gets no signal, and its stored status is returned.
int ChildProcess::Stop(int signal, Milliseconds timeout) {
    // Until it is reaped the id stays the child's, so the signal cannot reach another process.
    if (!status_) kill(pid_, signal);
    if (auto status = WaitExit(timeout)) return *status;
    kill(pid_, SIGKILL);
    return WaitExit(kReapAfterKill).value_or(-1);
}

// Makes one read, which can block, so callers first have poll report the pipe ready. An
// interrupted read leaves the pipe open for another try; other errors are treated like the end of
// the output.
void ChildProcess::TakeOutput() {
    char chunk[kReadChunk];
    const ssize_t count = read(stdoutPipe_, chunk, sizeof chunk);
    if (count > 0) {
        pending_.append(chunk, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
        close(stdoutPipe_);  // the end of the output
        stdoutPipe_ = -1;
    }
}

bool ChildProcess::FillBuffer(Milliseconds timeout) {
    if (stdoutPipe_ < 0) return false;
    pollfd entry{stdoutPipe_, POLLIN, 0};
    if (PollUntil(&entry, 1, Clock::now() + timeout) == 0) return false;
    const std::size_t before = pending_.size();
    TakeOutput();
    // True with no new bytes when the pipe is still open, as after an interrupted read, so that
    // ReadLine tries again rather than giving up.
    return pending_.size() > before || stdoutPipe_ >= 0;
}

std::optional<std::string> ChildProcess::ReadLine(Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The buffer is searched before the time is checked, so a line already taken in is
        // returned even with a zero timeout or after the pipe has closed. From "ab\ncd" this
        // returns "ab" and keeps "cd" until its newline arrives.
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const Milliseconds left = TimeLeft(deadline);
        if (left.count() == 0 || !FillBuffer(left)) return std::nullopt;
    }
}

int RunToEnd(const SpawnOptions& options, Milliseconds timeout) {
    ChildProcess child(options);
    // With no stdoutPath, whatever the program prints is drained during this wait and dropped with
    // `child`.
    if (auto status = child.WaitExit(timeout)) return *status;
    child.Stop(SIGKILL, kReapAfterKill);
    return -1;
}

}  // namespace nivora::test

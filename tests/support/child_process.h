// A child process of a test: started with posix_spawn, every wait on it
// bounded, and always stopped by its own process id (never by name), with
// SIGKILL when it will not stop in time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nivora::test {

using Milliseconds = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// What is left of the time until `deadline`; zero once it has passed.
Milliseconds TimeLeft(Clock::time_point deadline);

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] is looked up in PATH when it has no '/'
    std::map<std::string, std::string> environment;  // added to this process's environment
    std::string stdoutPath;  // a file; empty: the child's stdout is a pipe (see ReadLine)
    std::string stderrPath;  // a file; empty: /dev/null
    bool stdinPipe = false;  // true: the child's stdin is a pipe (see WriteInput)
    std::string stdinPath;   // else a file to read stdin from; empty: /dev/null
};

class ChildProcess {
public:
    // Starts the program, its stdin a pipe or read from stdinPath. Throws
    // std::runtime_error when it cannot be started.
    explicit ChildProcess(const SpawnOptions& options);
    ~ChildProcess();  // a child still running is killed and reaped
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // The exit status once the child has ended within `timeout`; nothing
    // when it is still running then. A child ended by a signal gives 128 + it.
    // Its stdout pipe is drained meanwhile, so a full pipe cannot hold it up;
    // what was drained is still there for ReadLine.
    std::optional<int> WaitExit(Milliseconds timeout);

    // Sends `signal` and waits up to `timeout`, then kills it outright; returns
    // the exit status, or -1 when even SIGKILL did not end it in time.
    int Stop(int signal, Milliseconds timeout);

    // One line of the child's stdout pipe, without its newline, read within
    // `timeout`; nothing at the end of the output or when the time ran out.
    std::optional<std::string> ReadLine(Milliseconds timeout);

    // Writes `bytes` to the child's stdin pipe within `timeout`, taking in
    // its output meanwhile; false when they did not all go (the child does
    // not read, or has closed its stdin).
    bool WriteInput(const std::string& bytes, Milliseconds timeout);
    // Closes the stdin pipe: the child reads the end of its input.
    void CloseInput();

private:
    // Takes in what the pipe holds, waiting up to `timeout`; false when
    // nothing came (the output ended, or the time ran out).
    bool FillBuffer(Milliseconds timeout);
    void TakeOutput();

    pid_t pid_ = -1;
    int pidFd_ = -1;
    int stdoutPipe_ = -1;
    int stdinPipe_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

// Runs a program to its end within `timeout` and returns its exit status;
// a program still running then is killed and counts as status -1.
int RunToEnd(const SpawnOptions& options, Milliseconds timeout);

}  // namespace nivora::test

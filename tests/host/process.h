// Child processes for the end-to-end tests: started with posix_spawn, waited
// for with a bound, and always stopped by their own process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nivora::e2e {

using Milliseconds = std::chrono::milliseconds;

struct SpawnOptions {
    std::vector<std::string> argv;
    std::map<std::string, std::string> environment;  // added to this process's environment
    std::string stdoutPath;  // a file; empty: the child's stdout is a pipe (see ReadLine)
    std::string stderrPath;  // a file; empty: /dev/null
};

class ChildProcess {
public:
    explicit ChildProcess(const SpawnOptions& options);
    ~ChildProcess();  // a child still running is killed and reaped
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The exit status once the child has ended within `timeout`; nothing
    // when it is still running then. A child ended by a signal gives 128 + it.
    std::optional<int> WaitExit(Milliseconds timeout);

    // Sends `signal` and waits up to `timeout`; kills it outright after that.
    int Stop(int signal, Milliseconds timeout);

    // One line of the child's stdout pipe, without its newline, read within
    // `timeout`; nothing at the end of the output or when the time ran out.
    std::optional<std::string> ReadLine(Milliseconds timeout);

private:
    bool FillBuffer(Milliseconds timeout);

    pid_t pid_ = -1;
    int pidFd_ = -1;
    int stdoutPipe_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

// Runs a program to its end within `timeout` and returns its exit status;
// a program still running then is killed and counts as status -1.
int RunToEnd(const SpawnOptions& options, Milliseconds timeout);

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds when
// the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace nivora::e2e

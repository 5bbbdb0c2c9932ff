#include "tests/support/emulator_process.h"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

namespace nivora::test {

namespace {


constexpr const char* kPtyAnnouncement = "pty ";

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A name in `dir` no other emulator there has taken, for the link and the
// stderr file: two emulators in one directory must not share a line.
std::string FreeName(const TempDir& dir, const std::string& stem) {
    for (int n = 1;; ++n) {
        const std::string path = dir.File(n == 1 ? stem : stem + "-" + std::to_string(n));
        if (!Exists(path) && !Exists(path + ".err")) return path;
    }
}

SpawnOptions EmulatorSpawn(const std::string& link, const std::string& errorsPath,
                           const std::vector<std::string>& arguments) {
    SpawnOptions spawn;
    spawn.argv = {EmulatorProgram(), "--link", link, "--timeout",
                  EmulatorProcess::kLifetimeSeconds};
    spawn.argv.insert(spawn.argv.end(), arguments.begin(), arguments.end());
    spawn.stderrPath = errorsPath;
    return spawn;
}

}  // namespace

std::string WithoutTimeStamp(const std::string& line) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    const auto space = line.find(' ', start);
    return space == std::string::npos ? "" : line.substr(space + 1);
}

const char* EmulatorProgram() { return NIVORA_EMULATOR_PROGRAM; }

EmulatorProcess::EmulatorProcess(const TempDir& dir, const std::vector<std::string>& arguments)
    : link_(FreeName(dir, "line")),
      errorsPath_(link_ + ".err"),
      process_(EmulatorSpawn(link_, errorsPath_, arguments)) {
    // The emulator announces its pty only once the link stands.
    const auto first = ReadLine(kStartTimeout);
    if (!first || first->rfind(kPtyAnnouncement, 0) != 0 || !Exists(link_)) {
        throw std::runtime_error("the emulator did not start on a pty linked at " + link_ + ": " +
                                 first.value_or("(no output)") + " " + ReadFile(errorsPath_));
    }
    slavePath_ = first->substr(std::string(kPtyAnnouncement).size());
}

std::optional<std::string> EmulatorProcess::ReadLine(Milliseconds timeout) {
    auto line = process_.ReadLine(timeout);
    if (line) lines_.push_back(*line);
    return line;
}

bool EmulatorProcess::WaitForLine(const std::string& words, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto line = ReadLine(TimeLeft(deadline));
        if (!line) return false;
        if (line->find(words) != std::string::npos) return true;
    }
}

int EmulatorProcess::Stop(int signal, Milliseconds timeout) {
    return process_.Stop(signal, timeout);
}

std::optional<int> EmulatorProcess::WaitExit(Milliseconds timeout) {
    return process_.WaitExit(timeout);
}

const std::vector<std::string>& EmulatorProcess::ReadToEnd(Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (ReadLine(TimeLeft(deadline))) {}
    return lines_;
}

std::vector<std::string> EmulatorProcess::StopAndReadTrace() {
    Stop(SIGTERM, kStopTimeout);
    const std::vector<std::string>& lines = ReadToEnd(kStopTimeout);
    std::vector<std::string> trace;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string event = WithoutTimeStamp(lines[i]);
        if (event.substr(0, event.find(' ')) != "exit") trace.push_back(event);
    }
    return trace;
}

}  // namespace nivora::test

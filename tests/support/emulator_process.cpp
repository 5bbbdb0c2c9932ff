/*
 * Runs the emulator as a ChildProcess and reads its stdout as a trace, one event a line. ReadLine
 * is the single way in: it appends each line to lines_, so waits, commands and the final trace
 * work from one record, whose first entry is the pty announcement the constructor checks. Commands
 * go out through a separate control pipe, and their answers come back as trace lines. Reading
 * consumes the output, so a line passed over by one wait is found afterwards only in lines_.
 */
#include "tests/support/emulator_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace nivora::test {

namespace {

constexpr const char* kPtyAnnouncement = "pty ";

// lstat looks at the link itself, so a link whose pty is gone still counts as existing and keeps
// its name taken.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A name in `dir` no other emulator there has taken, for the link, the
// control pipe and the stderr file: two emulators in one directory must not share a line.
std::string FreeName(const TempDir& dir, const std::string& stem) {
    // The first emulator in a directory gets "line", the next "line-2". The suffixed paths are
    // tested as well because files may remain there after the link has gone.
    for (int n = 1;; ++n) {
        const std::string path = dir.File(n == 1 ? stem : stem + "-" + std::to_string(n));
        if (!Exists(path) && !Exists(path + ".err") && !Exists(path + ".control")) return path;
    }
}

SpawnOptions EmulatorSpawn(const std::string& link, const std::string& control,
                           const std::string& errorsPath,
                           const std::vector<std::string>& arguments) {
    SpawnOptions spawn;
    spawn.argv = {EmulatorProgram(),
                  "--link",
                  link,
                  "--control",
                  control,
                  "--timeout",
                  EmulatorProcess::kLifetimeSeconds};
    // The caller's arguments come after the fixed ones. stdoutPath stays empty, which gives the
    // child the stdout pipe that the trace is read from.
    spawn.argv.insert(spawn.argv.end(), arguments.begin(), arguments.end());
    spawn.stderrPath = errorsPath;
    return spawn;
}

// The far-end command's first word: what its acknowledgement names.
std::string CommandWord(const std::string& command) {
    std::istringstream words(command);
    std::string word;
    words >> word;
    return word;
}

// Whether a trace line acknowledges the command `word`: the line event that
// names it ("  12.345 line hold ..."), or says that the command is unknown.
bool Acknowledges(const std::string& traceLine, const std::string& word) {
    const std::string event = WithoutTimeStamp(traceLine);
    for (const std::string& change : {word, std::string("unknown-command")}) {
        // The word must end the event or be followed by a space: for "hold", both "line hold" and
        // "line hold 5" match, but "line holding" does not.
        const std::string words = "line " + change;
        if (event == words || event.rfind(words + " ", 0) == 0) return true;
    }
    return false;
}

// The slave a `return` acknowledgement names: "line return /dev/pts/7, power on: ...".
std::string ReturnedSlave(const std::string& acknowledgement) {
    const std::string prefix = "line return ";
    if (acknowledgement.rfind(prefix, 0) != 0) return "";
    const std::string rest = acknowledgement.substr(prefix.size());
    // Without a comma, find gives npos and the whole rest is taken. A rest that does not begin
    // with '/' gives an empty string, which leaves slavePath_ as it was.
    return rest.rfind("/", 0) == 0 ? rest.substr(0, rest.find(',')) : "";
}

}  // namespace

std::string WithoutTimeStamp(const std::string& line) {
    // Leading blanks are padding of the time stamp: in "  12.345 line hold" the stamp starts at 2,
    // the space after it is at 8, and "line hold" remains. A line with nothing after its stamp
    // gives an empty string.
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    const auto space = line.find(' ', start);
    return space == std::string::npos ? "" : line.substr(space + 1);
}

const char* EmulatorProgram() { return NIVORA_EMULATOR_PROGRAM; }

// Members are initialized in the order of their declaration, so link_ must stay declared before
// control_, errorsPath_ and process_, whose values are built from it.
EmulatorProcess::EmulatorProcess(const TempDir& dir, const std::vector<std::string>& arguments)
    : link_(FreeName(dir, "line")),
      control_(link_ + ".control"),
      errorsPath_(link_ + ".err"),
      process_(EmulatorSpawn(link_, control_, errorsPath_, arguments)) {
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

// Looks only at lines not read before; one that an earlier call has already taken in does not
// count here, unlike in WaitForLines.
bool EmulatorProcess::WaitForLine(const std::string& words, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto line = ReadLine(TimeLeft(deadline));
        if (!line) return false;
        if (line->find(words) != std::string::npos) return true;
    }
}

bool EmulatorProcess::WaitForLines(const std::string& words, std::size_t count,
                                   Milliseconds timeout) {
    auto holds = [&](const std::string& line) { return line.find(words) != std::string::npos; };
    // Starts from the lines already read: with two matches in lines_ and a `count` of 3, one more
    // is enough, and a `count` already reached returns true without reading.
    std::size_t seen = static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), holds));
    const auto deadline = Clock::now() + timeout;
    while (seen < count) {
        const auto line = ReadLine(TimeLeft(deadline));
        if (!line) return false;
        if (holds(*line)) ++seen;
    }
    return true;
}

std::optional<std::string> EmulatorProcess::Command(const std::string& command,
                                                    Milliseconds timeout) {
    // One write of a short line: the pipe takes it whole, and the emulator
    // holds the pipe open, so the open finds a reader at once.
    const std::string line = command + "\n";
    // O_NONBLOCK makes the open fail at once when no process has the pipe open for reading, as
    // after the emulator has ended; a plain open would block there.
    const int fd = open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    if (!written) return std::nullopt;
    const std::string word = CommandWord(command);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto read = ReadLine(TimeLeft(deadline));
        if (!read) return std::nullopt;
        // Lines skipped here are already in lines_, so events that come before the answer stay in
        // the trace. An unknown command also ends the wait, and its "line unknown-command" text is
        // returned.
        if (!Acknowledges(*read, word)) continue;
        const std::string acknowledgement = WithoutTimeStamp(*read);
        const std::string returned = ReturnedSlave(acknowledgement);
        // A `return` may bring the line back on a different pty, so the stored path has to follow
        // it.
        if (!returned.empty()) slavePath_ = returned;
        return acknowledgement;
    }
}

int EmulatorProcess::Stop(int signal, Milliseconds timeout) {
    return process_.Stop(signal, timeout);
}

std::optional<int> EmulatorProcess::WaitExit(Milliseconds timeout) {
    return process_.WaitExit(timeout);
}

// Ends when the output does or when time runs out, so on a running emulator it can use the whole
// `timeout`. The reference is to lines_ itself, which later reads extend.
const std::vector<std::string>& EmulatorProcess::ReadToEnd(Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (ReadLine(TimeLeft(deadline))) {}
    return lines_;
}

std::vector<std::string> EmulatorProcess::StopAndReadTrace() {
    // Stopping comes first so that the output has an end for ReadToEnd to reach; what the emulator
    // writes while it stops is kept as well.
    Stop(SIGTERM, kStopTimeout);
    const std::vector<std::string>& lines = ReadToEnd(kStopTimeout);
    std::vector<std::string> trace;
    // Index 0 is the pty announcement, not an event. Events whose first word is exactly "exit" are
    // left out too.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string event = WithoutTimeStamp(lines[i]);
        if (event.substr(0, event.find(' ')) != "exit") trace.push_back(event);
    }
    return trace;
}

}  // namespace nivora::test

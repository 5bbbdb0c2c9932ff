// nivora-emulator: an emulated speech synthesizer on a pseudo-terminal.
//
// Divisions: the trace outputs (human lines, JSON lines, the session log kept
// for the timeline), the event loop (poll on the line and a signalfd, bounded
// by the next speech deadline and the time-out), and main (options, start-up,
// files written at exit).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>

#include "audio.h"
#include "options.h"
#include "pty_line.h"
#include "synthesizer.h"
#include "timeline_svg.h"
#include "wav_file.h"

namespace emulator {
namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
constexpr std::size_t kReadChunk = 4096;

class Clock {
public:
    double nowMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
            .count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Where events go: the human trace, the JSON lines, and the log the timeline is drawn from.
class TraceOutput {
public:
    bool open(const Options& options, std::string& error) {
        if (options.traceJsonPath == "-") {
            json_ = stdout;
        } else if (!options.traceJsonPath.empty()) {
            json_ = std::fopen(options.traceJsonPath.c_str(), "w");
            if (json_ == nullptr) {
                error = "cannot write " + options.traceJsonPath;
                return false;
            }
            ownsJson_ = true;
        }
        human_ = (options.quiet || json_ == stdout) ? nullptr : stdout;
        return true;
    }
    ~TraceOutput() {
        if (ownsJson_) std::fclose(json_);
    }

    void write(const Event& e) {
        log_.push_back(e);
        // Each line is flushed at once: whoever reads the trace is waiting for it.
        if (human_ != nullptr) writeLine(human_, formatTraceLine(e));
        if (json_ != nullptr) writeLine(json_, formatJsonLine(e));
    }
    const std::vector<Event>& log() const { return log_; }

private:
    static void writeLine(std::FILE* f, const std::string& line) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fflush(f);
    }

    std::FILE* human_ = nullptr;
    std::FILE* json_ = nullptr;
    bool ownsJson_ = false;
    std::vector<Event> log_;
};

// SIGINT and SIGTERM arrive as readable data on a descriptor, so the loop
// handles them between two events instead of inside a handler.
int openSignalFd() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

std::string signalName(std::uint32_t signo) {
    if (signo == SIGINT) return "SIGINT";
    if (signo == SIGTERM) return "SIGTERM";
    return "signal " + std::to_string(signo);
}

int pollTimeoutMs(std::optional<double> deadlineMs, double nowMs) {
    if (!deadlineMs) return -1;
    return static_cast<int>(std::ceil(std::max(0.0, *deadlineMs - nowMs)));
}

std::optional<double> earliest(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// Runs until a signal, the time-out or a failure of the line; returns why it stopped.
std::string runLoop(PtyLine& line, Synthesizer& synth, int signalFd, const Clock& clock,
                    std::optional<double> stopAtMs) {
    std::uint8_t buffer[kReadChunk];
    for (;;) {
        double now = clock.nowMs();
        synth.advance(now);
        if (stopAtMs && now >= *stopAtMs) return "timeout";

        pollfd fds[2] = {{line.masterFd(), POLLIN, 0}, {signalFd, POLLIN, 0}};
        const int timeout = pollTimeoutMs(earliest(synth.nextDeadlineMs(), stopAtMs), now);
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR) continue;
            return "poll failed";
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                return signalName(info.ssi_signo);
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            const long n = line.readAvailable(buffer, sizeof buffer);
            if (n < 0) return "line failed";
            if (n > 0) synth.receive(buffer, static_cast<std::size_t>(n), clock.nowMs());
        }
    }
}

bool writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

// Files that describe the whole session, written once it has ended.
bool writeSessionFiles(const Options& options, const TraceOutput& trace, const SpeechModel& speech,
                       Voice* voice, double endMs) {
    bool ok = true;
    if (!options.timelinePath.empty() &&
        !writeTextFile(options.timelinePath,
                       renderTimeline(trace.log(), speech.utterances(), endMs))) {
        std::fprintf(stderr, "nivora-emulator: cannot write %s\n", options.timelinePath.c_str());
        ok = false;
    }
    if (voice != nullptr &&
        !writeWav(options.audioPath, layOutSession(speech.utterances(), *voice))) {
        std::fprintf(stderr, "nivora-emulator: cannot write %s\n", options.audioPath.c_str());
        ok = false;
    }
    return ok;
}

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "nivora-emulator: %s\n", message.c_str());
    return status;
}

int run(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "nivora-emulator: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away must not kill us mid-write
    // Before anything starts a thread (espeak-ng does), so every thread inherits the mask.
    const int signalFd = openSignalFd();
    if (signalFd < 0) return fail("cannot set up signal handling", kExitFailure);
    std::unique_ptr<Voice> voice;
    if (!options.audioPath.empty()) {
        voice = openSpeechVoice(error);
        if (!voice) return fail("--audio: " + error, kExitUsage);
    }

    PtyLine line;
    if (!line.open(error)) return fail(error, kExitFailure);
    if (!options.linkPath.empty() && !line.publishLink(options.linkPath, error))
        return fail(error, kExitFailure);
    TraceOutput trace;
    if (!trace.open(options, error)) return fail(error, kExitFailure);

    std::printf("pty %s\n", line.slavePath().c_str());
    std::fflush(stdout);

    const Clock clock;
    Synthesizer synth(
        options.instant, [&](const Event& e) { trace.write(e); },
        [&](std::uint8_t mark) { return line.writeByte(mark); });
    std::optional<double> stopAtMs;
    if (options.timeoutSeconds) stopAtMs = *options.timeoutSeconds * 1000.0;

    const std::string reason = runLoop(line, synth, signalFd, clock, stopAtMs);
    const double endMs = clock.nowMs();
    trace.write(makeEvent(EventKind::Exit, endMs, reason));
    const bool written = writeSessionFiles(options, trace, synth.speech(), voice.get(), endMs);
    ::close(signalFd);
    const bool clean = reason == "timeout" || reason.rfind("SIG", 0) == 0;
    return (written && clean) ? 0 : kExitFailure;
}

}  // namespace
}  // namespace emulator

int main(int argc, char** argv) { return emulator::run(argc, argv); }

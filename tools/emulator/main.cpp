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

namespace nivora::emulator {
namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
constexpr std::size_t kReadChunk = 4096;

class Clock {
public:
    double NowMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
            .count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Where events go: the human trace, the JSON lines, and the log the timeline is drawn from.
class TraceOutput {
public:
    bool Open(const Options& options, std::string& error) {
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

    void Write(const Event& e) {
        log_.push_back(e);
        // Each line is flushed at once: whoever reads the trace is waiting for it.
        if (human_ != nullptr) WriteLine(human_, FormatTraceLine(e));
        if (json_ != nullptr) WriteLine(json_, FormatJsonLine(e));
    }
    const std::vector<Event>& Log() const { return log_; }

private:
    static void WriteLine(std::FILE* f, const std::string& line) {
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
int OpenSignalFd() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

std::string SignalName(std::uint32_t signo) {
    if (signo == SIGINT) return "SIGINT";
    if (signo == SIGTERM) return "SIGTERM";
    return "signal " + std::to_string(signo);
}

int PollTimeoutMs(std::optional<double> deadlineMs, double nowMs) {
    if (!deadlineMs) return -1;
    return static_cast<int>(std::ceil(std::max(0.0, *deadlineMs - nowMs)));
}

std::optional<double> Earliest(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// Runs until a signal, the time-out or a failure of the line; returns why it stopped.
std::string RunLoop(PtyLine& line, Synthesizer& synth, int signalFd, const Clock& clock,
                    std::optional<double> stopAtMs) {
    std::uint8_t buffer[kReadChunk];
    for (;;) {
        double now = clock.NowMs();
        synth.Advance(now);
        if (stopAtMs && now >= *stopAtMs) return "timeout";

        pollfd fds[2] = {{line.MasterFd(), POLLIN, 0}, {signalFd, POLLIN, 0}};
        const int timeout = PollTimeoutMs(Earliest(synth.NextDeadlineMs(), stopAtMs), now);
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR) continue;
            return "poll failed";
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                return SignalName(info.ssi_signo);
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            const long n = line.ReadAvailable(buffer, sizeof buffer);
            if (n < 0) return "line failed";
            if (n > 0) synth.Receive(buffer, static_cast<std::size_t>(n), clock.NowMs());
        }
    }
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

// Files that describe the whole session, written once it has ended.
bool WriteSessionFiles(const Options& options, const TraceOutput& trace, const SpeechModel& speech,
                       Voice* voice, double endMs) {
    bool ok = true;
    if (!options.timelinePath.empty() &&
        !WriteTextFile(options.timelinePath,
                       RenderTimeline(trace.Log(), speech.Utterances(), endMs))) {
        std::fprintf(stderr, "nivora-emulator: cannot write %s\n", options.timelinePath.c_str());
        ok = false;
    }
    if (voice != nullptr &&
        !WriteWav(options.audioPath, LayOutSession(speech.Utterances(), *voice))) {
        std::fprintf(stderr, "nivora-emulator: cannot write %s\n", options.audioPath.c_str());
        ok = false;
    }
    return ok;
}

int Fail(const std::string& message, int status) {
    std::fprintf(stderr, "nivora-emulator: %s\n", message.c_str());
    return status;
}

int Run(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "nivora-emulator: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away must not kill us mid-write
    // Before anything starts a thread (espeak-ng does), so every thread inherits the mask.
    const int signalFd = OpenSignalFd();
    if (signalFd < 0) return Fail("cannot set up signal handling", kExitFailure);
    std::unique_ptr<Voice> voice;
    if (!options.audioPath.empty()) {
        voice = OpenSpeechVoice(error);
        if (!voice) return Fail("--audio: " + error, kExitUsage);
    }

    PtyLine line;
    if (!line.Open(error)) return Fail(error, kExitFailure);
    if (!options.linkPath.empty() && !line.PublishLink(options.linkPath, error))
        return Fail(error, kExitFailure);
    TraceOutput trace;
    if (!trace.Open(options, error)) return Fail(error, kExitFailure);

    std::printf("pty %s\n", line.SlavePath().c_str());
    std::fflush(stdout);

    const Clock clock;
    Synthesizer synth(
        options.instant, [&](const Event& e) { trace.Write(e); },
        [&](std::uint8_t mark) { return line.WriteByte(mark); });
    synth.ReportReceivedBytes();
    std::optional<double> stopAtMs;
    if (options.timeoutSeconds) stopAtMs = *options.timeoutSeconds * 1000.0;

    const std::string reason = RunLoop(line, synth, signalFd, clock, stopAtMs);
    const double endMs = clock.NowMs();
    trace.Write(MakeEvent(EventKind::kExit, endMs, reason));
    const bool written = WriteSessionFiles(options, trace, synth.Speech(), voice.get(), endMs);
    ::close(signalFd);
    const bool clean = reason == "timeout" || reason.rfind("SIG", 0) == 0;
    return (written && clean) ? 0 : kExitFailure;
}

}  // namespace
}  // namespace nivora::emulator

int main(int argc, char** argv) { return nivora::emulator::Run(argc, argv); }

// nivora-emulator: an emulated speech synthesizer on a pseudo-terminal.
//
// Divisions: the trace outputs (human lines, JSON lines, the session log kept
// for the timeline), the event loop (poll on the line, a signalfd and the
// control channel, bounded by the next deadline of the speech, of the far end
// and of the time-out), and main (options, start-up, files written at exit).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

#include "audio.h"
#include "control_channel.h"
#include "far_end.h"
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

// How long ppoll may wait for the deadline: null (no bound) when there is
// none. Finer than a millisecond: a flicker window can be 50 us.
const timespec* PollTimeout(std::optional<double> deadlineMs, double nowMs, timespec& timeout) {
    if (!deadlineMs) return nullptr;
    const double waitMs = std::max(0.0, *deadlineMs - nowMs);
    const auto wholeSeconds = static_cast<time_t>(waitMs / 1000.0);
    timeout.tv_sec = wholeSeconds;
    timeout.tv_nsec =
        static_cast<long>((waitMs - static_cast<double>(wholeSeconds) * 1000.0) * 1e6);
    return &timeout;
}

std::optional<double> Earliest(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// What the loop serves: the device, the line it is on, how the far end treats
// that line, and where commands and signals come from.
struct Session {
    PtyLine& line;
    Synthesizer& synth;
    FarEnd& farEnd;
    ControlChannel& control;
    int signalFd;
};

// Reads what the driver wrote, as much as the far end lets through; false
// when the line failed.
bool ReadLine(Session& s, const Clock& clock) {
    std::uint8_t buffer[kReadChunk];
    const std::size_t most = std::min(sizeof buffer, s.farEnd.ReadAllowance());
    const long n = s.line.ReadAvailable(buffer, most);
    if (n < 0) return false;
    if (n > 0) {
        s.farEnd.Took(static_cast<std::size_t>(n));
        s.synth.Receive(buffer, static_cast<std::size_t>(n), clock.NowMs());
    }
    return true;
}

// Runs until a signal, the time-out or a failure of the line; returns why it stopped.
std::string RunLoop(Session& s, const Clock& clock, std::optional<double> stopAtMs) {
    for (;;) {
        const double now = clock.NowMs();
        s.synth.Advance(now);
        s.farEnd.Advance(now);
        if (stopAtMs && now >= *stopAtMs) return "timeout";

        const bool reads = s.line.IsOpen() && s.farEnd.ReadAllowance() > 0;
        pollfd fds[3] = {{reads ? s.line.MasterFd() : -1, POLLIN, 0},
                         {s.signalFd, POLLIN, 0},
                         {s.control.Fd(), POLLIN, 0}};
        timespec timeout{};
        const auto deadline =
            Earliest(Earliest(s.synth.NextDeadlineMs(), s.farEnd.NextDeadlineMs()), stopAtMs);
        if (::ppoll(fds, 3, PollTimeout(deadline, now, timeout), nullptr) < 0) {
            if (errno == EINTR) continue;
            return "poll failed";
        }
        // The line first: what the driver wrote before a signal came is in the trace.
        if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) && !ReadLine(s, clock))
            return "line failed";
        if (fds[2].revents & POLLIN) {
            for (const std::string& command : s.control.TakeLines())
                s.farEnd.Perform(command, clock.NowMs());
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(s.signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                return SignalName(info.ssi_signo);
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
    ControlChannel control;
    if (!options.controlPath.empty() && !control.Open(options.controlPath, error))
        return Fail(error, kExitFailure);
    TraceOutput trace;
    if (!trace.Open(options, error)) return Fail(error, kExitFailure);

    // Announced once the link and the control channel stand.
    std::printf("pty %s\n", line.SlavePath().c_str());
    std::fflush(stdout);

    const Clock clock;
    Synthesizer synth(
        options.instant, [&](const Event& e) { trace.Write(e); },
        [&](std::uint8_t mark) { return line.WriteByte(mark); });
    synth.ReportReceivedBytes();
    FarEnd farEnd(
        line, synth, [&](const Event& e) { trace.Write(e); },
        options.seed.value_or(std::random_device{}()));
    if (options.vanishAfterMs) farEnd.ScheduleVanish(*options.vanishAfterMs, options.returnAfterMs);
    for (const std::string& command : options.startCommands) farEnd.Perform(command, clock.NowMs());
    std::optional<double> stopAtMs;
    if (options.timeoutSeconds) stopAtMs = *options.timeoutSeconds * 1000.0;

    Session session{line, synth, farEnd, control, signalFd};
    const std::string reason = RunLoop(session, clock, stopAtMs);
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

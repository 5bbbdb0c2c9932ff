#include "tests/support/reading_session.h"

#include <cstdio>
#include <functional>

#include "driver/serial_synth_driver.h"
#include "link/link.h"
#include "tests/fakes/fake_port.h"

namespace nivora::test {

namespace {

// The retry rules and time-outs the model works with, written out here so
// that the model does not take them from the code it is set beside.
constexpr int kPacketAttempts = 199;
constexpr std::uint64_t kPacketPauseMs = 5;
constexpr int kDirectAttempts = 9;
constexpr std::uint64_t kDirectPauseMs = 1;
constexpr std::uint64_t kWriteMsPerByte = 100;
constexpr std::uint64_t kWriteExtraMs = 1;
constexpr std::uint64_t kReadWaitMs = 2;
constexpr std::uint64_t kSettleMs = 100;
constexpr std::uint32_t kPacketBytes = 256;

constexpr std::uint64_t kCtsHoldMs = 2000;
constexpr int kPollsPerSentence = 5;
constexpr int kSentencesBetweenStops = 25;
constexpr int kEveryNthWrite = 50;

std::uint64_t FullWriteTimeMs(std::uint64_t count) {
    return kWriteMsPerByte * count + kWriteExtraMs;
}

// ---------------------------------------------------------------------------
// The line while the fault lasts, as both the fake port and the model see it

struct Outcome {
    bool written;
    std::uint64_t tookMs;
};

class FaultyLine {
public:
    explicit FaultyLine(LineFault fault) : fault_(fault) {}

    void Start(std::uint64_t nowMs) {
        active_ = fault_ != LineFault::kNone;
        startedMs_ = nowMs;
        attempts_ = 0;
    }
    void Heal() { active_ = false; }
    bool Active(std::uint64_t nowMs) {
        if (active_ && fault_ == LineFault::kCtsLowForTwoSeconds &&
            nowMs >= startedMs_ + kCtsHoldMs) {
            active_ = false;
        }
        return active_;
    }
    std::uint64_t StartedMs() const { return startedMs_; }
    bool HasModemLines() const {
        return fault_ == LineFault::kCtsHeldLow || fault_ == LineFault::kCtsLowForTwoSeconds;
    }
    // Until when the port reports CTS low: 0 when it is high now.
    std::uint64_t CtsLowUntilMs(std::uint64_t nowMs) {
        if (!HasModemLines() || !Active(nowMs)) return 0;
        return fault_ == LineFault::kCtsLowForTwoSeconds ? startedMs_ + kCtsHoldMs : fake::kNever;
    }

    // One write attempt of `count` bytes at `nowMs`, which may wait up to
    // `timeoutMs` (the port's present write time-out for it).
    Outcome Attempt(std::uint64_t nowMs, std::uint64_t count, std::uint64_t timeoutMs) {
        if (!Active(nowMs)) return {true, 0};
        switch (fault_) {
            case LineFault::kWritesFailAtOnce: return {false, 0};
            case LineFault::kCtsHeldLow:
            case LineFault::kFarEndStopsReading: return {false, timeoutMs};
            case LineFault::kCtsLowForTwoSeconds: {
                const std::uint64_t rises = startedMs_ + kCtsHoldMs;
                if (nowMs + timeoutMs < rises) return {false, timeoutMs};
                return {true, rises - nowMs};
            }
            case LineFault::kEvery50thWriteGoesThrough:
                return {++attempts_ % kEveryNthWrite == 0, 0};
            case LineFault::kNone: break;
        }
        (void)count;
        return {true, 0};
    }

private:
    LineFault fault_;
    bool active_ = false;
    std::uint64_t startedMs_ = 0;
    int attempts_ = 0;
};

// ---------------------------------------------------------------------------
// The session's calls, the same for the driver and for the model

enum class Call { kOpen, kSpeak, kPoll, kStop };

// Runs the session's calls in order, `run` making each; `before` is told
// where in the session the next call stands, so the line can start or heal.
void PlaySession(const std::function<void(int sentence)>& before,
                 const std::function<void(Call, int sentence)>& run) {
    before(-1);
    run(Call::kOpen, -1);
    for (int sentence = 0; sentence < kSessionSentences; ++sentence) {
        before(sentence);
        run(Call::kSpeak, sentence);
        for (int poll = 0; poll < kPollsPerSentence; ++poll) run(Call::kPoll, sentence);
        if ((sentence + 1) % kSentencesBetweenStops == 0) run(Call::kStop, sentence);
    }
}

CallFigures& FiguresOf(SessionFigures& figures, Call call) {
    switch (call) {
        case Call::kOpen: return figures.open;
        case Call::kSpeak: return figures.speak;
        case Call::kPoll: return figures.poll;
        case Call::kStop: return figures.stop;
    }
    return figures.poll;
}

void StartOrHeal(FaultyLine& line, const SessionPlan& plan, int sentence, std::uint64_t nowMs) {
    if (sentence == plan.faultFrom) line.Start(nowMs);
    if (sentence == plan.healAt) line.Heal();
}

// ---------------------------------------------------------------------------
// The driver over the fake port

struct Wire {
    std::vector<std::vector<std::uint8_t>> writes;
};

// The fake port answers as `line` says; every write attempt is noted.
void AttachLine(FaultyLine& line, std::vector<Outcome>& attempts) {
    fake::port.writePolicy = [&line, &attempts](int, const std::vector<std::uint8_t>& bytes) {
        const auto count = static_cast<std::uint32_t>(bytes.size());
        const std::uint64_t timeout = fake::port.attemptWaitMs;
        const Outcome outcome = line.Attempt(fake::port.nowMs, count, timeout);
        attempts.push_back(outcome);
        fake::port.nowMs += outcome.tookMs;
        return outcome.written ? fake::WriteOutcome::Success() : fake::WriteOutcome::Short(0);
    };
}

SessionFigures RunDriver(const SessionPlan& plan, Wire* wire) {
    SessionFigures figures;
    fake::port.Reset();
    FaultyLine line(plan.fault);
    std::vector<Outcome> attempts;
    AttachLine(line, attempts);
    std::size_t attemptsAtHeal = 0;
    bool healed = false;

    std::string text;
    PlaySession(
        [&](int sentence) {
            StartOrHeal(line, plan, sentence, fake::port.nowMs);
            fake::port.reportsModemLines = line.HasModemLines();
            fake::port.ctsLowUntilMs = line.CtsLowUntilMs(fake::port.nowMs);
            if (sentence == plan.healAt) {
                healed = true;
                attemptsAtHeal = attempts.size();
            }
        },
        [&](Call call, int sentence) {
            const bool answering = DeviceIsAnswering();
            const std::uint64_t start = fake::port.nowMs;
            switch (call) {
                case Call::kOpen: theDriver.Open(0, "COM1", 0, 0); break;
                case Call::kSpeak:
                    text = SessionSentence(sentence);
                    theDriver.Speak(text.c_str());
                    break;
                case Call::kPoll: theDriver.PollIndex(); break;
                case Call::kStop: theDriver.StopSpeech(); break;
            }
            const std::uint64_t took = fake::port.nowMs - start;
            FiguresOf(figures, call).Add(took);
            figures.sessionMs += took;
            if (!answering) {
                if (took > figures.longestCallWhileNotAnsweringMs) {
                    figures.longestCallWhileNotAnsweringMs = took;
                }
                if (call == Call::kStop && took > figures.longestStopWhileNotAnsweringMs) {
                    figures.longestStopWhileNotAnsweringMs = took;
                }
            }
            if (!figures.enteredNotAnswering && !DeviceIsAnswering()) {
                figures.enteredNotAnswering = true;
                figures.detectedAfterMs = fake::port.nowMs - line.StartedMs();
            }
        });
    theDriver.Close();
    if (healed && attemptsAtHeal < attempts.size()) {
        figures.heardFromTheFirstPacketAfterHealing = attempts[attemptsAtHeal].written;
    }
    if (wire != nullptr) wire->writes = fake::port.written;
    fake::port.writePolicy = nullptr;
    return figures;
}

// Whether `faulty` is `clean` with some bytes left out (nothing doubled,
// nothing out of order), and how many of the clean writes lost a byte.
void CompareWires(const Wire& clean, const Wire& faulty, SessionFigures& figures) {
    std::vector<std::uint8_t> bytes;
    for (const auto& chunk : faulty.writes) bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    std::size_t next = 0;
    for (const auto& chunk : clean.writes) {
        bool whole = true;
        for (std::uint8_t byte : chunk) {
            if (next < bytes.size() && bytes[next] == byte) {
                ++next;
            } else {
                whole = false;
            }
        }
        if (whole) continue;
        const bool cancel = chunk.size() == 1 && chunk[0] == kCancelByte;
        ++(cancel ? figures.cancelsLost : figures.packetsLost);
    }
    figures.wireInOrder = next == bytes.size();
}

// ---------------------------------------------------------------------------
// The model of the retry rules alone

// What each call of the session writes on a line that never fails: the
// byte count of each write, and whether it was a direct byte.
struct Write {
    std::uint32_t bytes;
    bool direct;
};
using CallWrites = std::vector<std::vector<Write>>;

CallWrites WritesOfEachCall() {
    fake::port.Reset();
    CallWrites perCall;
    std::string text;
    PlaySession([](int) {},
                [&](Call call, int sentence) {
                    const std::size_t before = fake::port.written.size();
                    switch (call) {
                        case Call::kOpen: theDriver.Open(0, "COM1", 0, 0); break;
                        case Call::kSpeak:
                            text = SessionSentence(sentence);
                            theDriver.Speak(text.c_str());
                            break;
                        case Call::kPoll: theDriver.PollIndex(); break;
                        case Call::kStop: theDriver.StopSpeech(); break;
                    }
                    std::vector<Write> writes;
                    for (std::size_t i = before; i < fake::port.written.size(); ++i) {
                        const auto& chunk = fake::port.written[i];
                        const bool direct = chunk.size() == 1 && chunk[0] == kCancelByte;
                        writes.push_back({static_cast<std::uint32_t>(chunk.size()), direct});
                    }
                    perCall.push_back(writes);
                });
    theDriver.Close();
    return perCall;
}

class RetryRulesModel {
public:
    explicit RetryRulesModel(LineFault fault) : line_(fault) {}

    FaultyLine& Line() { return line_; }
    std::uint64_t NowMs() const { return nowMs_; }

    void Run(Call call, const std::vector<Write>& writes) {
        if (call == Call::kStop) keptBytes_ = 0;  // a stop drops what was kept
        for (std::size_t i = 0; i < writes.size(); ++i) {
            if (call == Call::kOpen && i == 1) nowMs_ += kSettleMs;
            if (writes[i].direct) {
                static_cast<void>(Retry(1, kDirectAttempts, kDirectPauseMs));
            } else {
                Packet(writes[i].bytes);
            }
        }
        if (call == Call::kPoll) nowMs_ += kReadWaitMs;
    }

private:
    // A kept packet goes out in front of the next; a packet that fills up
    // goes out early, and gives way when that write fails too.
    void Packet(std::uint32_t bytes) {
        std::uint32_t total = keptBytes_ + bytes;
        while (total > kPacketBytes) {
            static_cast<void>(Retry(kPacketBytes, kPacketAttempts, kPacketPauseMs));
            total -= kPacketBytes;
        }
        keptBytes_ = Retry(total, kPacketAttempts, kPacketPauseMs) ? 0 : total;
    }

    bool Retry(std::uint32_t bytes, int attempts, std::uint64_t pauseMs) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const Outcome outcome = line_.Attempt(nowMs_, bytes, FullWriteTimeMs(bytes));
            nowMs_ += outcome.tookMs;
            if (outcome.written) return true;
            nowMs_ += pauseMs;
        }
        return false;
    }

    FaultyLine line_;
    std::uint64_t nowMs_ = 0;
    std::uint32_t keptBytes_ = 0;
};

}  // namespace

void CallFigures::Add(std::uint64_t ms) {
    if (ms > longestMs) longestMs = ms;
    totalMs += ms;
    ++calls;
}

const char* Describe(LineFault fault) {
    switch (fault) {
        case LineFault::kNone: return "line that never fails";
        case LineFault::kWritesFailAtOnce: return "every write fails at once";
        case LineFault::kCtsHeldLow: return "CTS held low";
        case LineFault::kFarEndStopsReading: return "far end stops reading, no modem lines";
        case LineFault::kCtsLowForTwoSeconds: return "CTS low for 2 s, then high";
        case LineFault::kEvery50thWriteGoesThrough: return "every 50th write goes through";
    }
    return "?";
}

std::string SessionSentence(int index) {
    // 40 bytes of text, then a speed command, more text, a pitch command, a
    // space and an index mark: the text and the first command make one packet
    // of 44 bytes. The values change from one sentence to the next, so no
    // command is dropped as a repeat.
    char text[96];
    std::snprintf(text, sizeof text,
                  "Sentence %03d of the reading session, on\x01%ds and on.\x01%02dp \x01%02di\n",
                  index, index % 10, 40 + index % 20, index % 100);
    return text;
}

SessionFigures MeasureReadingSession(const SessionPlan& plan) {
    Wire clean;
    Wire faulty;
    static_cast<void>(
        RunDriver(SessionPlan{LineFault::kNone, plan.faultFrom, plan.healAt}, &clean));
    SessionFigures figures = RunDriver(plan, &faulty);
    CompareWires(clean, faulty, figures);
    return figures;
}

SessionFigures ModelRetryRulesAlone(const SessionPlan& plan) {
    const CallWrites writes = WritesOfEachCall();
    SessionFigures figures;
    RetryRulesModel model(plan.fault);
    std::size_t next = 0;
    PlaySession([&](int sentence) { StartOrHeal(model.Line(), plan, sentence, model.NowMs()); },
                [&](Call call, int) {
                    const std::uint64_t start = model.NowMs();
                    model.Run(call, writes.at(next++));
                    const std::uint64_t took = model.NowMs() - start;
                    FiguresOf(figures, call).Add(took);
                    figures.sessionMs += took;
                });
    return figures;
}

}  // namespace nivora::test

// FarEnd: how the far end of the line treats the driver, switched by commands
// while the emulator runs, as real far ends do:
//
//   stop-reading / read   the device stops reading: the pty's buffer takes
//                         what it has room for, then the driver's writes find none
//   hold / release        output suspended, as CTS held low would: no room at
//                         all, whatever the driver purges or sets
//   flicker               while held or unread, brief windows at random that
//                         let through what 9600 baud carries in them; ended by
//                         read or release
//   fill                  the line kept full from the far end: every room a
//                         purge makes is taken at once; ended by read
//   send B1 B2 ...        bytes toward the driver, in order
//   vanish / return       the adapter unplugged and plugged in again behind
//                         the same name, the device switched off and on
//
// Every command is answered by one Line event, its acknowledgement: the change
// with what it did, or why it was refused. The event loop asks how much it
// may read and when the far end next has something to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "event.h"
#include "flicker.h"
#include "pty_line.h"
#include "synthesizer.h"

namespace nivora::emulator {

// A suspended output is suspended again this often: the driver's own tcflow
// TCOON would resume it, and no real line lets a driver undo CTS held low.
constexpr double kHoldReassertMs = 2.0;
// A fill looks for room again this often: a purge by the driver wakes no
// writer that waits for room.
constexpr double kFillRetryMs = 1.0;
// A fill is answered once the line is full for good (PtyLine::MasterQueueFull),
// or after this many retries should the queue never show full.
constexpr int kFillAnswerRetries = 100;
constexpr std::uint8_t kFillerByte = 'f';

class FarEnd {
public:
    using EventSink = std::function<void(const Event&)>;

    // Acts on `line` (open, its link published) and switches `synth` off and
    // on with it; flicker windows are drawn from `seed`.
    FarEnd(PtyLine& line, Synthesizer& synth, EventSink onEvent, std::uint32_t seed);

    // Carries out one command line ("hold", "send 17 19") at nowMs.
    void Perform(const std::string& commandLine, double nowMs);
    // The line vanishes at vanishAtMs and, when returnAfterMs is given,
    // returns that long after.
    void ScheduleVanish(double vanishAtMs, std::optional<double> returnAfterMs);

    // Does what is due by nowMs: a scheduled vanish or return, a flicker
    // window's opening or closing, a hold re-asserted, a fill topped up.
    void Advance(double nowMs);
    // When Advance() next has something to do; empty when nothing is due.
    std::optional<double> NextDeadlineMs() const;

    // How many bytes the emulator may read from the line now: every byte while
    // it reads, the last flicker window's bytes while it flickers, none while
    // it does not read or the line has vanished.
    std::size_t ReadAllowance() const;
    // The emulator read `count` bytes.
    void Took(std::size_t count);

private:
    enum class Reading { kFree, kStopped, kFilling };
    using Arguments = std::vector<std::string>;
    using Handler = void (FarEnd::*)(const Arguments&, double);
    struct Command {
        const char* word;
        Handler handler;
    };
    static const Command kCommands[];

    void StopReading(const Arguments&, double nowMs);
    void Read(const Arguments&, double nowMs);
    void Hold(const Arguments&, double nowMs);
    void Release(const Arguments&, double nowMs);
    void StartFlicker(const Arguments&, double nowMs);
    void Fill(const Arguments&, double nowMs);
    void Send(const Arguments& bytes, double nowMs);
    void Vanish(const Arguments&, double nowMs);
    void Return(const Arguments&, double nowMs);

    void Refill(double nowMs);
    void AnswerFill(double nowMs);
    void AdvanceFlicker(double nowMs);
    void EndFlicker();
    bool WindowOpen() const { return flicker_ && flicker_->IsOpen(); }
    void Acknowledge(const std::string& change, const std::string& detail, double nowMs);
    void Refuse(const std::string& change, const std::string& reason, double nowMs);

    PtyLine& line_;
    Synthesizer& synth_;
    EventSink onEvent_;
    std::uint32_t seed_;
    std::mt19937 random_;

    Reading reading_ = Reading::kFree;
    bool fillLeftBytes_ = false;  // a fill's bytes wait in the line until the next read
    bool held_ = false;
    std::optional<Flicker> flicker_;
    bool vanished_ = false;
    double nextReassertMs_ = 0;
    double nextRefillMs_ = 0;
    std::optional<std::size_t> unansweredFillBytes_;  // a fill not answered yet: its bytes so far
    int unansweredFillRetries_ = 0;
    std::optional<double> vanishAtMs_;
    std::optional<double> returnAfterMs_;
    std::optional<double> returnAtMs_;
};

}  // namespace nivora::emulator

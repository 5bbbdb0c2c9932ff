// The speaking loop: hands a message to the driver piece by piece, polls for
// the index marks coming back, and tells the daemon what happened.
//
// Three threads besides the caller's. The worker makes every driver call
// (Speak, PollIndex, StopSpeech, the look at the device before each message),
// each under the one driver lock, which it never holds across a wait of its
// own. The watchdog makes no driver call at all: it ends a message whose next
// mark is overdue, or whose stop the worker cannot carry out because it is
// stuck inside the driver, so that the daemon always hears 702 or 703 within
// a bounded time, whatever the device does. The preparer turns a message's
// text into pieces, which for a long text takes a while that neither the
// protocol nor a stop waits for; it starts once the worker has found the
// device there, so that what it makes follows the device as then opened.
// The caller's thread (the protocol) only records requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config_file.h"
#include "driver.h"
#include "message_plan.h"
#include "settings_mapping.h"

namespace nivora::speechd {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// One lock around every call into the driver, which is single-threaded.
class DriverLock {
public:
    explicit DriverLock(Driver& driver) : driver_(driver) {}

    template <typename Call>
    auto With(Call call) {
        std::lock_guard<std::timed_mutex> hold(mutex_);
        return call(driver_);
    }

    // As With, but gives up after `patience` while another call is still
    // inside the driver; false then.
    template <typename Call>
    bool TryWithin(Milliseconds patience, Call call) {
        std::unique_lock<std::timed_mutex> hold(mutex_, patience);
        if (!hold) return false;
        call(driver_);
        return true;
    }

private:
    std::timed_mutex mutex_;
    Driver& driver_;
};

// Where the events for the daemon go (701 to 704), one event's lines at a time.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void Event(const std::vector<std::string>& lines) = 0;
};

struct SpeakerTimings {
    Milliseconds pollInterval{kDefaultPollIntervalMs};
    // A mark is overdue when the text before it has had this long per
    // character, plus the margin, since the mark before it came back. At its
    // slowest speed the device says about 12 characters a second (83 ms
    // each); the margin covers pauses and the way there and back.
    Milliseconds perCharacter{120};
    Milliseconds progressMargin{3000};
    // How long a stop or a pause waits for a driver call in progress before
    // the daemon is answered anyway.
    Milliseconds stopAnswer{500};
    Milliseconds watchInterval{20};
    // Pieces with text handed to the driver and not yet spoken. Enough that
    // the device never runs dry while the next one is being written (at 9600
    // baud a long piece takes a fifth of a second), few enough that most of
    // a long message is still the module's when a stop comes. Pieces without
    // text (marks back to back, the end mark) go along at once.
    std::size_t piecesAhead = 3;
    // At most this many marks awaited at once, so that the ring of 100 never
    // reuses a number before it is back.
    std::size_t marksAhead = MarkRing::kSize - 10;
};

struct Message {
    std::vector<Piece> pieces;  // as PlanPieces cut them
    DeviceSettings settings;
};

// Makes a message's pieces; called on the preparer's thread.
using MessageMaker = std::function<Message()>;

// What the speaking loop asks of whoever keeps the device. Both are called
// on the worker, with the driver lock held.
class DeviceCare {
public:
    enum class Readiness {
        kReady,     // as it was: the message goes to it
        kReopened,  // opened anew: the device starts from its own defaults
        kAbsent,    // it cannot be opened: the message ends at once
    };

    virtual ~DeviceCare() = default;
    // Before each message; `reopen` after a message was given up because no
    // mark came back.
    virtual Readiness BeforeMessage(Driver& driver, bool reopen) = 0;
    // A message was given up: no index mark came back for `waited`.
    virtual void MarkOverdue(Driver& driver, Milliseconds waited) = 0;
};

// The daemon's events.
constexpr const char* kBeginEvent = "701 BEGIN";
constexpr const char* kEndEvent = "702 END";
constexpr const char* kStopEvent = "703 STOP";
constexpr const char* kPauseEvent = "704 PAUSE";

class Speaker {
public:
    // `care` is asked about the device before each message (and told of a
    // message given up); while it finds none, each message ends at once.
    Speaker(DriverLock& driver, EventSink& events, SpeakerTimings timings, DeviceCare& care);
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // Starts a message: 701 BEGIN at once, then, once `make` has made it,
    // 700 for each mark reached and 702 END; or 703 STOP, at once when the
    // device is not there. A message still
    // speaking is dropped without an event: the daemon has moved on from it.
    void Speak(MessageMaker make);
    void Speak(Message message);
    // Silences the device at once and answers 703 STOP; nothing when no
    // message is speaking.
    void Stop();
    // Stops at the next mark of the message, reports it, and answers 704 PAUSE.
    void Pause();
    // Ends the threads, silencing the device first; false when the worker is
    // still inside the driver after `patience` (the threads are then left).
    bool Shutdown(Milliseconds patience);

private:
    struct Awaited {
        std::uint64_t sequence = 0;
        std::optional<std::string> name;
        bool endsMessage = false;
        std::size_t characters = 0;  // text between the mark before and this one
    };

    struct Current {
        std::uint64_t id = 0;
        bool active = false;  // begun and not yet ended
        Message message;
        bool checked = false;  // the device was looked at and is there
        bool ready = false;    // the preparer has made `message`
        std::size_t nextPiece = 0;
        std::deque<Awaited> awaited;  // handed over, not yet back
        Clock::time_point lastProgress;
        bool stopRequested = false;
        bool pauseRequested = false;
        std::optional<std::string> endAfterSilence;  // sent once the device is silent
        Clock::time_point silenceAskedAt;
    };

    struct Preparation {
        std::uint64_t id = 0;
        MessageMaker make;
    };

    void WorkerLoop();
    void WatchdogLoop();
    void PreparerLoop();
    // Each is called with stateMutex_ held by `lock`.
    void SilenceDevice(std::unique_lock<std::mutex>& lock);
    void CheckDevice(std::unique_lock<std::mutex>& lock);
    bool CanPrepare() const;
    bool PreparationStale() const;
    void HandOverNextPiece(std::unique_lock<std::mutex>& lock);
    void PollOnce(std::unique_lock<std::mutex>& lock);
    bool CanHandOver() const;
    void ReachMark(std::uint32_t reported);
    void AskSilence(const char* endEvent);
    void End(const std::string& event);
    Clock::time_point NextMarkDeadline() const;
    // Worker only: the commands that bring the device to `settings`.
    std::string SettingsCommands(Driver& driver, const DeviceSettings& settings);
    // The piece's text with the driver's pitch commands for its capitals.
    static std::string WithPitchCommands(Driver& driver, const std::string& text,
                                         const DeviceSettings& settings);

    DriverLock& driver_;
    EventSink& events_;
    const SpeakerTimings timings_;
    DeviceCare& care_;

    std::mutex stateMutex_;
    std::condition_variable workerWake_;
    std::condition_variable watchdogWake_;
    std::condition_variable workerFinished_;
    std::condition_variable preparerWake_;
    Current current_;
    // The newest message not yet taken up by the preparer; an older one still
    // waiting is dropped, so that at most two are in hand at once.
    std::optional<Preparation> toPrepare_;
    bool preparerDone_ = false;  // the preparer's loop has ended
    std::uint64_t nextMessageId_ = 1;
    MarkRing ring_;
    // Requests to silence the device, counted so that none is lost while the
    // worker is carrying out an earlier one.
    std::uint64_t silenceRequests_ = 0;
    std::uint64_t silencedUpTo_ = 0;
    bool reopenBeforeNext_ = false;                   // a mark never came: open the device again
    std::optional<Clock::time_point> checkingSince_;  // the worker is looking at the device
    std::optional<Milliseconds> overdueFor_;          // a message was given up so: say so
    bool quitting_ = false;
    bool workerDone_ = false;

    std::optional<DeviceSettings> settingsSent_;  // worker only
    // Worker only: a capital's raised pitch was handed over and its message
    // did not come to its end, so a stop may have dropped the command that
    // brings the pitch back.
    bool pitchMayBeRaised_ = false;

    std::thread worker_;
    std::thread watchdog_;
    std::thread preparer_;
};

}  // namespace nivora::speechd

#include "speaker.h"

#include <algorithm>
#include <utility>

namespace nivora::speechd {

namespace {

constexpr const char* kMarkEventEnd = "700 INDEX MARK";

std::vector<std::string> MarkEvent(const std::string& name) {
    return {"700-" + name, kMarkEventEnd};
}

}  // namespace

Speaker::Speaker(DriverLock& driver, EventSink& events, SpeakerTimings timings, DeviceCare& care)
    : driver_(driver), events_(events), timings_(timings), care_(care) {
    worker_ = std::thread([this] { WorkerLoop(); });
    watchdog_ = std::thread([this] { WatchdogLoop(); });
    preparer_ = std::thread([this] { PreparerLoop(); });
}

Speaker::~Speaker() {
    Shutdown(Milliseconds::max());
    if (worker_.joinable()) worker_.join();
    if (preparer_.joinable()) preparer_.join();
}

// ---- requests from the protocol -------------------------------------------------------

void Speaker::Speak(Message message) {
    Speak([message = std::move(message)]() { return message; });
}

void Speaker::Speak(MessageMaker make) {
    Current superseded;  // released outside the lock
    std::lock_guard<std::mutex> hold(stateMutex_);
    if (quitting_) return;
    if (current_.active) ++silenceRequests_;  // superseded: silence it, tell nobody
    superseded = std::exchange(current_, Current{});
    current_.id = nextMessageId_++;
    current_.active = true;
    current_.lastProgress = Clock::now();
    toPrepare_ = Preparation{current_.id, std::move(make)};
    events_.Event({kBeginEvent});
    preparerWake_.notify_all();
    workerWake_.notify_all();
    watchdogWake_.notify_all();
}

void Speaker::Stop() {
    std::lock_guard<std::mutex> hold(stateMutex_);
    if (!current_.active || current_.stopRequested) return;
    current_.stopRequested = true;
    AskSilence(kStopEvent);
}

void Speaker::Pause() {
    std::lock_guard<std::mutex> hold(stateMutex_);
    if (!current_.active || current_.stopRequested || current_.pauseRequested) return;
    current_.pauseRequested = true;  // the worker stops handing over pieces
    workerWake_.notify_all();
}

bool Speaker::Shutdown(Milliseconds patience) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    if (!quitting_) {
        quitting_ = true;
        if (current_.active) {
            current_.active = false;
            ++silenceRequests_;
        }
        toPrepare_.reset();
        workerWake_.notify_all();
        watchdogWake_.notify_all();
        preparerWake_.notify_all();
    }
    if (watchdog_.joinable()) {
        lock.unlock();
        watchdog_.join();  // it never calls the driver, so it always ends
        lock.lock();
    }
    const auto workerDone = [this] { return workerDone_; };
    const bool finished = patience == Milliseconds::max()
                              ? (workerFinished_.wait(lock, workerDone), true)
                              : workerFinished_.wait_for(lock, patience, workerDone);
    // The preparer calls no driver: one still reading a long message is
    // waited for by the destructor, not by QUIT.
    const bool preparerDone = preparerDone_;
    lock.unlock();
    if (finished && worker_.joinable()) worker_.join();
    if (preparerDone && preparer_.joinable()) preparer_.join();
    return finished;
}

// ---- the preparer ----------------------------------------------------------------------------

// Whether the message in hand can be taken up: made once the worker has
// found the device there (what it makes follows the device as then opened),
// or dropped unmade once it is no longer the one speaking.
bool Speaker::CanPrepare() const { return toPrepare_ && (current_.checked || PreparationStale()); }

bool Speaker::PreparationStale() const { return !current_.active || current_.id != toPrepare_->id; }

void Speaker::PreparerLoop() {
    std::unique_lock<std::mutex> lock(stateMutex_);
    for (;;) {
        preparerWake_.wait(lock, [this] { return quitting_ || CanPrepare(); });
        if (quitting_) break;
        const bool stale = PreparationStale();
        Preparation preparation = std::move(*toPrepare_);
        toPrepare_.reset();
        lock.unlock();
        Message made = stale ? Message{} : preparation.make();
        preparation.make = nullptr;  // the message's text goes now
        lock.lock();
        if (current_.active && current_.id == preparation.id) {
            std::swap(current_.message, made);
            current_.ready = true;
            current_.lastProgress = Clock::now();
            workerWake_.notify_all();
        }
        lock.unlock();
        made = Message{};  // a message that came too late, released outside the lock
        lock.lock();
    }
    preparerDone_ = true;
}

// ---- the worker ----------------------------------------------------------------------------

void Speaker::WorkerLoop() {
    std::unique_lock<std::mutex> lock(stateMutex_);
    for (;;) {
        if (silenceRequests_ != silencedUpTo_) {
            SilenceDevice(lock);
        } else if (quitting_) {
            break;
        } else if (!current_.active) {
            workerWake_.wait(lock);
        } else if (!current_.checked) {
            CheckDevice(lock);
        } else if (CanHandOver()) {
            HandOverNextPiece(lock);
        } else if (!current_.awaited.empty()) {
            PollOnce(lock);
        } else if (current_.pauseRequested) {
            AskSilence(kPauseEvent);  // nothing is left to reach a mark with
        } else {
            workerWake_.wait_for(lock, timings_.pollInterval);
        }
    }
    workerDone_ = true;
    workerFinished_.notify_all();
}

void Speaker::SilenceDevice(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t upTo = silenceRequests_;
    const std::uint64_t message = current_.id;
    const std::optional<Milliseconds> overdueFor = std::exchange(overdueFor_, std::nullopt);
    lock.unlock();
    driver_.With([&](Driver& driver) {
        // The line as the mark failed to come, before the stop purges it.
        if (overdueFor) care_.MarkOverdue(driver, *overdueFor);
        driver.StopSpeech();
    });
    lock.lock();
    silencedUpTo_ = upTo;
    if (current_.active && current_.id == message && current_.endAfterSilence) {
        End(*current_.endAfterSilence);
    }
}

// Before the message's first piece: is the device there? A message that
// found none ends at once, so that nobody waits for speech that cannot come.
void Speaker::CheckDevice(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t message = current_.id;
    const bool reopen = reopenBeforeNext_;
    checkingSince_ = Clock::now();
    lock.unlock();
    const DeviceCare::Readiness readiness =
        driver_.With([&](Driver& driver) { return care_.BeforeMessage(driver, reopen); });
    if (readiness == DeviceCare::Readiness::kReopened) {
        settingsSent_.reset();  // the device starts from its defaults
        pitchMayBeRaised_ = false;
    }
    lock.lock();
    checkingSince_.reset();
    if (readiness != DeviceCare::Readiness::kAbsent) reopenBeforeNext_ = false;
    // A message that ended or was superseded meanwhile: the next one looks again.
    if (!current_.active || current_.id != message) return;
    if (readiness == DeviceCare::Readiness::kAbsent) {
        End(kStopEvent);
        return;
    }
    current_.checked = true;
    current_.lastProgress = std::max(current_.lastProgress, Clock::now());
    preparerWake_.notify_all();
}

bool Speaker::CanHandOver() const {
    if (!current_.active || !current_.ready || current_.stopRequested || current_.pauseRequested ||
        current_.endAfterSilence || current_.nextPiece >= current_.message.pieces.size() ||
        current_.awaited.size() >= timings_.marksAhead) {
        return false;
    }
    if (current_.message.pieces[current_.nextPiece].text.empty()) return true;
    const auto withText = std::count_if(current_.awaited.begin(), current_.awaited.end(),
                                        [](const Awaited& a) { return a.characters > 0; });
    return static_cast<std::size_t>(withText) < timings_.piecesAhead;
}

void Speaker::HandOverNextPiece(std::unique_lock<std::mutex>& lock) {
    const bool first = current_.nextPiece == 0;
    const Piece piece = current_.message.pieces[current_.nextPiece++];
    const DeviceSettings settings = current_.message.settings;
    const std::uint32_t number = ring_.Add({0, current_.id, piece.markName, piece.last});
    if (current_.awaited.empty()) current_.lastProgress = Clock::now();
    current_.awaited.push_back(
        {ring_.Find(number)->sequence, piece.markName, piece.last, piece.text.size()});
    lock.unlock();
    driver_.With([&](Driver& driver) {
        std::string text;
        if (first) text += SettingsCommands(driver, settings);
        if (piece.text.find(kRaisePitch) != std::string::npos) pitchMayBeRaised_ = true;
        text += WithPitchCommands(driver, piece.text, settings);
        // The flush makes the device speak all it holds; the end mark that
        // follows comes back only once it has.
        if (piece.last) text += driver.FlushText();
        text += driver.IndexCommand(number);
        text += driver.FlushText();
        driver.Speak(text);
    });
    lock.lock();
}

std::string Speaker::WithPitchCommands(Driver& driver, const std::string& text,
                                       const DeviceSettings& settings) {
    if (text.find_first_of({kRaisePitch, kRestorePitch}) == std::string::npos) return text;
    std::string commands;
    for (const char c : text) {
        if (c == kRaisePitch) {
            commands += driver.PitchCommand(settings.capitalPitch);
        } else if (c == kRestorePitch) {
            commands += driver.PitchCommand(settings.pitch);
        } else {
            commands += c;
        }
    }
    return commands;
}

std::string Speaker::SettingsCommands(Driver& driver, const DeviceSettings& settings) {
    // After a voice change every value is sent again, in case the voice
    // brought values of its own.
    const bool all = !settingsSent_ || settingsSent_->voice != settings.voice;
    std::string commands;
    if (all) commands += driver.VoiceCommand(settings.voice);
    if (all || settingsSent_->speed != settings.speed)
        commands += driver.SpeedCommand(settings.speed);
    if (pitchMayBeRaised_) {
        // The driver drops a command that repeats the last value it sent for
        // its letter, which may be the pitch the device is no longer at: the
        // capital's pitch first, then the voice's, with nothing said between.
        commands +=
            driver.PitchCommand(settings.capitalPitch) + driver.PitchCommand(settings.pitch);
        pitchMayBeRaised_ = false;
    } else if (all || settingsSent_->pitch != settings.pitch) {
        commands += driver.PitchCommand(settings.pitch);
    }
    if (all || settingsSent_->volume != settings.volume) {
        commands += driver.VolumeCommand(settings.volume);
    }
    settingsSent_ = settings;
    return commands;
}

void Speaker::PollOnce(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    const std::optional<std::uint32_t> mark = driver_.With([](Driver& d) { return d.PollIndex(); });
    lock.lock();
    if (mark) {
        ReachMark(*mark);  // and poll again at once: more may be waiting
    } else if (silenceRequests_ == silencedUpTo_ && !quitting_) {
        workerWake_.wait_for(lock, timings_.pollInterval);
    }
}

void Speaker::ReachMark(std::uint32_t reported) {
    const MarkEntry* entry = ring_.Find(reported);
    if (entry == nullptr || !current_.active || entry->message != current_.id) return;  // stale
    auto& awaited = current_.awaited;
    const std::uint64_t sequence = entry->sequence;
    const bool awaitedNow = std::any_of(awaited.begin(), awaited.end(),
                                        [&](const Awaited& a) { return a.sequence == sequence; });
    if (!awaitedNow) return;
    // A mark the device skipped is reported before the one it reached, so
    // that the daemon hears every mark, in order.
    bool namedMarkReached = false;
    while (!awaited.empty() && awaited.front().sequence <= sequence) {
        const Awaited reached = awaited.front();
        awaited.pop_front();
        current_.lastProgress = Clock::now();
        if (reached.name) {
            events_.Event(MarkEvent(*reached.name));
            namedMarkReached = true;
        }
        if (reached.endsMessage) {
            pitchMayBeRaised_ = false;  // every command of the message went through
            End(kEndEvent);
            return;
        }
    }
    if (current_.pauseRequested && namedMarkReached) AskSilence(kPauseEvent);
}

// ---- shared by worker, watchdog and protocol, with stateMutex_ held -------------------

void Speaker::AskSilence(const char* endEvent) {
    current_.endAfterSilence = endEvent;
    current_.silenceAskedAt = Clock::now();
    ++silenceRequests_;
    workerWake_.notify_all();
    watchdogWake_.notify_all();
}

void Speaker::End(const std::string& event) {
    if (!current_.active) return;
    current_.active = false;
    current_.awaited.clear();
    current_.endAfterSilence.reset();
    events_.Event({event});
    preparerWake_.notify_all();  // what it holds of the message unmade can go
}

// ---- the watchdog ----------------------------------------------------------------------

Clock::time_point Speaker::NextMarkDeadline() const {
    std::size_t characters = 0;
    if (!current_.awaited.empty()) {
        characters = current_.awaited.front().characters;
    } else if (current_.nextPiece < current_.message.pieces.size()) {
        characters = current_.message.pieces[current_.nextPiece].text.size();
    }
    const auto allowance = timings_.perCharacter * static_cast<long>(characters);
    return current_.lastProgress + timings_.progressMargin + allowance;
}

void Speaker::WatchdogLoop() {
    std::unique_lock<std::mutex> lock(stateMutex_);
    while (!quitting_) {
        watchdogWake_.wait_for(lock, timings_.watchInterval);
        if (quitting_ || !current_.active) continue;
        const auto now = Clock::now();
        if (current_.endAfterSilence) {
            // The worker is inside a driver call; the device is silenced as
            // soon as it comes out, but the daemon hears now.
            if (now - current_.silenceAskedAt >= timings_.stopAnswer)
                End(*current_.endAfterSilence);
        } else if (!current_.checked && checkingSince_ &&
                   now - std::max(*checkingSince_, current_.lastProgress) >=
                       timings_.progressMargin) {
            // Opening the device does not come back: this message cannot wait.
            End(kStopEvent);
        } else if (current_.ready && now >= NextMarkDeadline()) {
            // (A message still being prepared has not reached the device.)
            // The device is not answering: give up on the message, silence
            // whatever it may still be doing, say so, and open it again
            // before the next one.
            overdueFor_ = std::chrono::duration_cast<Milliseconds>(now - current_.lastProgress);
            End(kStopEvent);
            reopenBeforeNext_ = true;
            ++silenceRequests_;
            workerWake_.notify_all();
        }
    }
}

}  // namespace nivora::speechd

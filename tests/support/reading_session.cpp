// The reading session: the host's text and pace, the synthesizer at the far
// end, each stall as the fake port's far end, and the accounting of what
// every call cost and what became of every byte.
//
// Divisions: the session's random numbers and text; the synthesizer at the
// far end; the stalls; the host; the same calls over a good line; the
// accounting of the bytes; the figures.
#include "tests/support/reading_session.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "driver/serial_synth_driver.h"
#include "link/link.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/link_view.h"

// The lasting settings the link sends again when a port came back, seen as
// the link makes them: a program that links this library is linked with the
// linker's symbol wrapping for WriteLastingCommands (by its mangled name),
// which hands the bytes on unchanged.
namespace {
std::vector<std::vector<std::uint8_t>>* settingsSeen = nullptr;
}  // namespace

extern "C" std::uint32_t
__real__ZN6nivora13link_internal20WriteLastingCommandsERKNS0_15LastingCommandsEPh(
    const nivora::link_internal::LastingCommands& commands, std::uint8_t* out);

extern "C" std::uint32_t
__wrap__ZN6nivora13link_internal20WriteLastingCommandsERKNS0_15LastingCommandsEPh(
    const nivora::link_internal::LastingCommands& commands, std::uint8_t* out) {
    const std::uint32_t length =
        __real__ZN6nivora13link_internal20WriteLastingCommandsERKNS0_15LastingCommandsEPh(commands,
                                                                                         out);
    if (settingsSeen != nullptr && length > 0) settingsSeen->emplace_back(out, out + length);
    return length;
}

namespace nivora::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The host's own time between two polls, and the device's pace.
constexpr std::uint64_t kHostMsBetweenPolls = 8;
constexpr std::uint64_t kDeviceMsPerCharacter = 50;
// A mark is overdue 3 s and 120 ms a character after its text was handed over.
constexpr std::uint64_t kOverdueMs = 3000;
constexpr std::uint64_t kOverdueMsPerCharacter = 120;
// One sentence in this many is interrupted by the user.
constexpr std::uint32_t kInterruptOneIn = 8;
// After the last sentence the host still listens this long before it closes.
constexpr int kClosingPolls = 300;

constexpr std::uint64_t kBusyCtsMs = 2000;
constexpr std::uint32_t kReaderRoomLeast = 12 * 1024;
constexpr std::uint32_t kReaderRoomSpread = 8 * 1024;
constexpr std::uint32_t kPtyMasterKeeps = 4095;  // what a purge leaves to a pty's far end
// A line that flickers: a 256-byte adapter buffer, read at the line's pace
// for 1 to 4 ms at a time, 0.2 to 3 s apart: a few bytes a second.
constexpr std::uint32_t kFlickerBuffer = 256;
constexpr std::uint32_t kFlickerLongestSpanMs = 4;
constexpr std::uint32_t kFlickerShortestGapMs = 200;
constexpr std::uint32_t kFlickerGapSpreadMs = 2800;
constexpr std::uint32_t kShortWriteMost = 16;


// ---- the session's random numbers and text -------------------------------------

// The same numbers for the same seed on every machine.
class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // 0 .. n-1
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }

private:
    std::uint32_t state_;
};

const char* const kWords[] = {
    "the",    "reading", "goes",  "on",    "through", "a",      "long",    "document",
    "with",   "links",   "and",   "lists", "of",      "items",  "that",    "screen",
    "reader", "speaks",  "word",  "by",    "line",    "while",  "user",    "listens",
    "table",  "heading", "level", "two",   "button",  "edit",   "field",   "menu",
};
constexpr std::uint32_t kWordCount = sizeof kWords / sizeof kWords[0];

// A sentence as a screen reader hands it over: mostly a dozen words, some a
// word or two, some long enough to fill a packet before any terminator; a
// capital said higher now and then, the speed changed now and then, and the
// sentence's index mark at its end.
std::string Sentence(Random& random, int mark) {
    const std::uint32_t shape = random.Below(10);
    const std::uint32_t words = shape < 2 ? 1 + random.Below(3)
                                : shape < 3 ? 45 + random.Below(25)
                                            : 6 + random.Below(11);
    std::string text;
    char command[16];
    if (random.Below(6) == 0) {
        std::snprintf(command, sizeof command, "\x01%us", 3 + random.Below(6));
        text += command;
    }
    for (std::uint32_t word = 0; word < words; ++word) {
        if (word > 0) text += (word % 7 == 0) ? ", " : " ";
        if (random.Below(12) == 0) {
            std::snprintf(command, sizeof command, "\x01%up", 60 + random.Below(20));
            text += command;
            text += "Capital";
            text += "\x01" "50p";
            continue;
        }
        text += kWords[random.Below(kWordCount)];
    }
    std::snprintf(command, sizeof command, ".\x01%di\n", mark);
    text += command;
    return text;
}

std::uint64_t SpokenCharacters(const std::string& text) {
    std::uint64_t count = 0;
    for (char c : text) count += c >= ' ' ? 1 : 0;
    return count;
}

// ---- the synthesizer at the far end ----------------------------------------------

// What the host can tell of the device: it hears what reaches it, speaks
// each packet at its pace, and sends each index mark back when it reaches
// it; the cancel byte silences it at once.
class Synthesizer {
public:
    // Hears what reached it since last time, at `nowMs`.
    void Hear(std::uint64_t nowMs) {
        const Bytes& received = fake::port.received;
        for (; heard_ < received.size(); ++heard_) Take(received[heard_], nowMs);
    }
    // The marks it has reached by now go back toward the host.
    void SendReachedMarks(std::uint64_t nowMs) {
        while (!scheduled_.empty() && scheduled_.front().atMs <= nowMs) {
            fake::port.readQueue.push_back(scheduled_.front().mark);
            scheduled_.pop_front();
        }
    }
    // Switched off, or its line gone: it forgets what it was saying.
    void Forget() {
        scheduled_.clear();
        marksInPacket_.clear();
        characters_ = 0;
        commandBytes_ = 0;
    }

private:
    struct Scheduled {
        std::uint64_t atMs;
        int mark;
    };
    struct MarkInPacket {
        std::uint64_t charactersBefore;
        int mark;
    };

    void Take(std::uint8_t byte, std::uint64_t nowMs) {
        if (byte == kCancelByte) {
            Forget();
            busyUntilMs_ = nowMs;
            return;
        }
        if (byte == kPacketEnd) {
            Speak(nowMs);
            return;
        }
        if (byte == kCommandStart) {
            commandBytes_ = 1;
            value_ = 0;
            return;
        }
        if (commandBytes_ > 0) {
            if (byte >= '0' && byte <= '9') {
                value_ = value_ * 10 + (byte - '0');
                ++commandBytes_;
                return;
            }
            if (byte == 'i' || byte == 'I') marksInPacket_.push_back({characters_, value_});
            commandBytes_ = 0;
            return;
        }
        ++characters_;
    }

    // The packet is spoken after what it holds already; its marks are
    // reached as their text is.
    void Speak(std::uint64_t nowMs) {
        const std::uint64_t start = std::max(nowMs, busyUntilMs_);
        for (const MarkInPacket& mark : marksInPacket_) {
            scheduled_.push_back({start + mark.charactersBefore * kDeviceMsPerCharacter, mark.mark});
        }
        busyUntilMs_ = start + characters_ * kDeviceMsPerCharacter;
        marksInPacket_.clear();
        characters_ = 0;
    }

    std::size_t heard_ = 0;
    std::deque<Scheduled> scheduled_;
    std::vector<MarkInPacket> marksInPacket_;
    std::uint64_t characters_ = 0;
    std::uint64_t busyUntilMs_ = 0;
    int commandBytes_ = 0;
    int value_ = 0;
};

// ---- the stalls --------------------------------------------------------------

// The port as the stall kind has it from the start: a port with modem lines
// where the stall shows on them.
void ArrangePort(StallKind kind) {
    fake::port.reportsModemLines = kind == StallKind::kCtsHeldLow || kind == StallKind::kBusyCts;
}

// The stall begins at `nowMs`; returns when it ends by itself (fake::kNever:
// when the host's session ends it).
std::uint64_t BeginStall(StallKind kind, Random& random, std::uint64_t nowMs) {
    fake::FakePort& port = fake::port;
    switch (kind) {
        case StallKind::kNone: break;
        case StallKind::kCtsHeldLow: port.ctsLowUntilMs = fake::kNever; break;
        case StallKind::kReaderStopped:
            port.StopReading(kReaderRoomLeast + random.Below(kReaderRoomSpread));
            port.farEndHolds = kPtyMasterKeeps;
            break;
        case StallKind::kOutputSuspended: port.outputSuspended = true; break;
        case StallKind::kGone: port.gone = true; break;
        case StallKind::kFlickers: {
            port.StopReading(kFlickerBuffer);
            // The spans it reads in, as [start, end) times in order, for
            // longer than any session lasts.
            auto spans = std::make_shared<std::vector<std::uint64_t>>();
            std::uint64_t at = nowMs;
            for (int span = 0; span < 4000; ++span) {
                at += kFlickerShortestGapMs + random.Below(kFlickerGapSpreadMs);
                spans->push_back(at);
                spans->push_back(at + 1 + random.Below(kFlickerLongestSpanMs));
                at = spans->back();
            }
            port.readsDuring = [spans](std::uint64_t ms) {
                const auto next = std::upper_bound(spans->begin(), spans->end(), ms);
                return (next - spans->begin()) % 2 == 1;  // inside a [start, end) span
            };
            break;
        }
        case StallKind::kKeptFull: port.StopReading(0); break;
        case StallKind::kShortWrites: {
            auto shortRandom = std::make_shared<Random>(random.Next());
            port.takesOfEachWrite = [shortRandom](std::uint32_t count) {
                return std::min(count, 1 + shortRandom->Below(kShortWriteMost));
            };
            break;
        }
        case StallKind::kBusyCts:
            port.ctsLowUntilMs = nowMs + kBusyCtsMs;
            return port.ctsLowUntilMs;
    }
    return fake::kNever;
}

void EndStall(StallKind kind) {
    fake::FakePort& port = fake::port;
    switch (kind) {
        case StallKind::kNone: break;
        case StallKind::kCtsHeldLow:
        case StallKind::kBusyCts: port.ctsLowUntilMs = 0; break;
        case StallKind::kReaderStopped:
        case StallKind::kFlickers:
        case StallKind::kKeptFull:
            port.readsDuring = nullptr;
            port.ReadAgain();
            break;
        case StallKind::kOutputSuspended: port.outputSuspended = false; break;
        case StallKind::kGone: port.gone = false; break;
        case StallKind::kShortWrites: port.takesOfEachWrite = nullptr; break;
    }
}

// ---- the host ------------------------------------------------------------------

enum class Call : std::uint8_t { kOpen, kSpeak, kPoll, kStop, kClose };

// One host call as the session made it, and what the link and the port
// looked like after it.
struct CallRecord {
    Call call;
    std::string text;  // kSpeak
    std::uint64_t tookMs = 0;
    bool answeringBefore = true;
    // What the port took during the call, as offsets into all it took.
    std::size_t takenFrom = 0;
    std::size_t takenTo = 0;
    std::uint64_t purged = 0;  // bytes the port held that a purge in the call threw away
    std::size_t pendingAfter = 0;   // into Session::pendings_
    std::size_t settingsFrom = 0;   // the lasting settings the call sent again, into settings_
    std::size_t settingsTo = 0;
};

int lastMarkReported = -1;
std::int32_t NoteMark(std::uint32_t, std::uint32_t index) {
    lastMarkReported = static_cast<int>(index % 100);
    return 0;
}

class Session {
public:
    explicit Session(const SessionPlan& plan) : plan_(plan), random_(plan.seed) {}

    // Each session starts from a library as loaded, on a fresh port whose
    // clock starts at 0 (the link keeps times on it from any session before).
    void Play() {
        theDriver.Close();
        test::ResetLinkToLoadState();
        fake::port.Reset();
        ArrangePort(plan_.kind);
        settingsSeen = &settings_;
        pendings_.emplace_back();
        lastMarkReported = -1;
        theDriver.SetIndexCallback(NoteMark, 0);
        if (plan_.stallFrom == kBeforeOpen) StartStall();
        Make(Call::kOpen);
        for (int sentence = 0; sentence < plan_.sentences; ++sentence) {
            if (sentence == plan_.stallFrom) StartStall();
            if (sentence == plan_.stallUntil) FinishStall();
            if (plan_.pace == HostPace::kFloods) {
                Make(Call::kSpeak, Sentence(random_, 1 + sentence % 99));
                Make(Call::kPoll);
            } else {
                SayAndWait(sentence);
            }
        }
        if (plan_.stallUntil >= plan_.sentences) FinishStall();
        for (int poll = 0; poll < kClosingPolls; ++poll) PollAfterAWhile();
        Make(Call::kClose);
        heldAtEnd_ = fake::port.buffered.size();
        theDriver.SetIndexCallback(nullptr, 0);
        settingsSeen = nullptr;
    }

    const SessionPlan& Plan() const { return plan_; }
    const std::vector<CallRecord>& Calls() const { return calls_; }
    const Bytes& Taken() const { return taken_; }
    const Bytes& PendingAfter(const CallRecord& call) const { return pendings_[call.pendingAfter]; }
    const std::vector<Bytes>& Settings() const { return settings_; }
    // What the port still held for the far end when it was closed.
    std::size_t HeldAtEnd() const { return heldAtEnd_; }
    SessionFigures& Figures() { return figures_; }

private:
    // A say-all sentence: spoken, then polls until its mark comes back, the
    // user interrupts, or the mark is overdue.
    void SayAndWait(int sentence) {
        const int mark = 1 + sentence % 99;
        const std::string text = Sentence(random_, mark);
        const bool interrupted = random_.Below(kInterruptOneIn) == 0;
        const std::uint64_t spoken = SpokenCharacters(text);
        const std::uint64_t interruptAt =
            fake::port.nowMs + random_.Below(static_cast<std::uint32_t>(
                                   1 + spoken * kDeviceMsPerCharacter));
        const std::uint64_t overdueAt =
            fake::port.nowMs + kOverdueMs + kOverdueMsPerCharacter * spoken;
        Make(Call::kSpeak, text);
        for (;;) {
            PollAfterAWhile();
            if (lastMarkReported == mark) return;
            if (interrupted && fake::port.nowMs >= interruptAt) {
                Make(Call::kStop);
                Make(Call::kSpeak, "Down arrow\n");
                return;
            }
            if (fake::port.nowMs >= overdueAt) {
                Make(Call::kStop);
                return;
            }
        }
    }

    void PollAfterAWhile() {
        fake::port.Elapse(kHostMsBetweenPolls);
        Make(Call::kPoll);
    }

    void StartStall() {
        if (plan_.kind == StallKind::kNone) return;
        stalled_ = true;
        stallStartMs_ = fake::port.nowMs;
        stallEndsByItselfMs_ = BeginStall(plan_.kind, random_, stallStartMs_);
        if (plan_.kind == StallKind::kGone) {
            synthesizer_.Forget();  // its marks go with it
            fake::port.readQueue.clear();
        }
    }

    void FinishStall() {
        if (!stalled_) return;
        EndStall(plan_.kind);
        NoteStallOver();
    }

    void NoteStallOver() {
        stalled_ = false;
        stallOver_ = true;
        stallEndMs_ = fake::port.nowMs;
        receivedAtStallEnd_ = fake::port.received.size();
    }

    // Makes one call as the host does, and records it.
    void Make(Call call, const std::string& text = std::string()) {
        if (stalled_ && fake::port.nowMs >= stallEndsByItselfMs_) NoteStallOver();
        synthesizer_.Hear(fake::port.nowMs);
        synthesizer_.SendReachedMarks(fake::port.nowMs);
        CallRecord record;
        record.call = call;
        record.text = text;
        record.answeringBefore = DeviceIsAnswering();
        record.takenFrom = taken_.size();
        record.settingsFrom = settings_.size();
        const std::uint64_t purgedBefore = fake::port.purgedBytes;
        const std::uint64_t start = fake::port.nowMs;
        switch (call) {
            case Call::kOpen: theDriver.Open(0, "COM1", 0, 0); break;
            case Call::kSpeak: theDriver.Speak(text.c_str()); break;
            case Call::kPoll: theDriver.PollIndex(); break;
            case Call::kStop: theDriver.StopSpeech(); break;
            case Call::kClose: theDriver.Close(); break;
        }
        record.tookMs = fake::port.nowMs - start;
        figures_.sessionMs += record.tookMs;
        for (const Bytes& chunk : fake::port.written) {
            taken_.insert(taken_.end(), chunk.begin(), chunk.end());
        }
        fake::port.written.clear();
        fake::port.calls.clear();
        record.takenTo = taken_.size();
        record.settingsTo = settings_.size();
        record.purged = fake::port.purgedBytes - purgedBefore;
        const auto& link = test::Link();
        const Bytes pending(link.pending, link.pending + link.pendingLength);
        if (pending != pendings_.back()) pendings_.push_back(pending);
        record.pendingAfter = pendings_.size() - 1;
        calls_.push_back(record);
        NoteLineState(record);
    }

    // When the device was taken for not answering, how often that changed
    // while the line stalled, and when the device heard bytes again.
    void NoteLineState(const CallRecord& record) {
        const bool answering = DeviceIsAnswering();
        if (!record.answeringBefore && record.call != Call::kOpen && record.call != Call::kClose) {
            figures_.longestCallWhileNotAnsweringMs =
                std::max(figures_.longestCallWhileNotAnsweringMs, record.tookMs);
        }
        if (record.call == Call::kClose) return;  // closing starts the state afresh
        if (stalled_ && answering != answeringNow_) ++figures_.stateChangesWhileStalled;
        if (stalled_ && !answering && !figures_.entered) {
            figures_.entered = true;
            figures_.enteredAfterMs = fake::port.nowMs - stallStartMs_;
        }
        answeringNow_ = answering;
        if (stallOver_ && !figures_.heardAgain && fake::port.received.size() > receivedAtStallEnd_) {
            figures_.heardAgain = true;
            figures_.heardAgainAfterMs = fake::port.nowMs - stallEndMs_;
        }
    }

    SessionPlan plan_;
    Random random_;
    Synthesizer synthesizer_;
    std::vector<CallRecord> calls_;
    Bytes taken_;                 // every byte the port took, in order
    std::vector<Bytes> pendings_;  // the link's pending bytes, each time they changed
    std::vector<Bytes> settings_;  // each time the lasting settings went out again
    SessionFigures figures_;
    bool stalled_ = false;
    bool stallOver_ = false;
    bool answeringNow_ = true;
    std::uint64_t stallStartMs_ = 0;
    std::uint64_t stallEndsByItselfMs_ = fake::kNever;
    std::uint64_t stallEndMs_ = 0;
    std::size_t receivedAtStallEnd_ = 0;
    std::size_t heldAtEnd_ = 0;
};

// ---- the same calls over a good line ------------------------------------------

// What each call handed to the link for the device: the same calls over a
// line that takes every byte at once write exactly that, since the link's
// rules never look at the line.
std::vector<Bytes> HandedByEachCall(const std::vector<CallRecord>& calls) {
    theDriver.Close();
    test::ResetLinkToLoadState();
    fake::port.Reset();
    std::vector<Bytes> handed;
    for (const CallRecord& record : calls) {
        switch (record.call) {
            case Call::kOpen: theDriver.Open(0, "COM1", 0, 0); break;
            case Call::kSpeak: theDriver.Speak(record.text.c_str()); break;
            case Call::kPoll: theDriver.PollIndex(); break;
            case Call::kStop: theDriver.StopSpeech(); break;
            case Call::kClose: theDriver.Close(); break;
        }
        Bytes bytes;
        for (const Bytes& chunk : fake::port.written) bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        fake::port.written.clear();
        fake::port.calls.clear();
        handed.push_back(bytes);
    }
    return handed;
}

// ---- the accounting of the bytes ------------------------------------------------

// What became of a byte handed to the link, from the best to the worst.
enum class Fate : std::uint8_t { kHeard, kLeftAtEnd, kDroppedByStop, kGaveWay, kLost };

// A byte on its way: handed by the host (its position in all the host
// handed over), or one of the lasting settings sent again (-1 - the time).
struct Item {
    std::uint8_t byte;
    std::int64_t origin;
};

bool IsSettings(const Item& item) { return item.origin < 0; }

class Accounting {
public:
    Accounting(const Session& session, const std::vector<Bytes>& handed)
        : session_(session), handed_(handed) {
        for (const Bytes& bytes : handed) all_.insert(all_.end(), bytes.begin(), bytes.end());
        fates_.assign(all_.size(), Fate::kLost);
        settingsFate_.assign(session.Settings().size(), Fate::kHeard);
    }

    // Call by call: what the link could write in the call (the settings it
    // sent again, what was pending, what the call handed over) must be what
    // the port took, in order and once, then what is pending after it; any
    // other byte was dropped, by a stop, or because the pending bytes were
    // full.
    void FollowTheLink(WireFigures& wire) {
        std::vector<Item> pending;
        std::int64_t next = 0;
        for (std::size_t i = 0; i < session_.Calls().size(); ++i) {
            const CallRecord& record = session_.Calls()[i];
            std::vector<Item> candidates;
            for (std::size_t s = record.settingsFrom; s < record.settingsTo; ++s) {
                for (std::uint8_t byte : session_.Settings()[s]) {
                    candidates.push_back({byte, -1 - static_cast<std::int64_t>(s)});
                }
            }
            candidates.insert(candidates.end(), pending.begin(), pending.end());
            for (std::uint8_t byte : handed_[i]) candidates.push_back({byte, next++});
            const bool overfull = candidates.size() > link_internal::kPendingCapacity;
            const Fate dropped = record.call == Call::kStop ? Fate::kDroppedByStop
                                 : overfull                ? Fate::kGaveWay
                                                           : Fate::kLost;
            pending = Consume(candidates, record, dropped, wire);
        }
        for (const Item& item : pending) SetFate(item, Fate::kLeftAtEnd);
    }

    // What the port took and did not hand on: thrown away by a purge (a
    // stop's, or the one before closing), or still held at the end.
    void FollowThePort() {
        std::vector<bool> notHeard(session_.Taken().size(), false);
        for (const CallRecord& record : session_.Calls()) {
            for (std::size_t t = record.takenFrom - record.purged; t < record.takenFrom; ++t) {
                notHeard[t] = true;
                SetPortFate(t, record.call == Call::kStop ? Fate::kDroppedByStop : Fate::kLeftAtEnd);
            }
        }
        const std::size_t held = session_.HeldAtEnd();
        for (std::size_t t = session_.Taken().size() - held; t < session_.Taken().size(); ++t) {
            SetPortFate(t, Fate::kLeftAtEnd);
        }
    }

    void Count(WireFigures& wire) const {
        Fate packet = Fate::kHeard;
        for (std::size_t i = 0; i < all_.size(); ++i) {
            packet = std::max(packet, fates_[i]);
            const bool ends = all_[i] == kPacketEnd || all_[i] == kCancelByte ||
                              i + 1 == all_.size() || all_[i + 1] == kCancelByte;
            if (!ends) continue;
            ++wire.packets;
            switch (packet) {
                case Fate::kHeard: ++wire.heard; break;
                case Fate::kLeftAtEnd: ++wire.leftAtEnd; break;
                case Fate::kDroppedByStop: ++wire.droppedByStop; break;
                case Fate::kGaveWay: ++wire.gaveWay; break;
                case Fate::kLost: ++wire.lost; break;
            }
            packet = Fate::kHeard;
        }
        wire.settingsResent = static_cast<int>(settingsFate_.size());
        for (Fate fate : settingsFate_) wire.settingsHeard += fate == Fate::kHeard ? 1 : 0;
    }

private:
    // The port took record's bytes from the front of `candidates`, which
    // then leave what is pending after the call at their end. Returns that.
    std::vector<Item> Consume(const std::vector<Item>& candidates, const CallRecord& record,
                              Fate dropped, WireFigures& wire) {
        const Bytes& after = session_.PendingAfter(record);
        std::size_t keep = after.size();
        const bool tailMatches =
            keep <= candidates.size() &&
            std::equal(after.begin(), after.end(), candidates.end() - static_cast<std::ptrdiff_t>(keep),
                       [](std::uint8_t a, const Item& b) { return a == b.byte; });
        if (!tailMatches) keep = 0;  // what is pending was never handed over: lost below
        const std::size_t consumable = candidates.size() - keep;
        std::size_t next = 0;
        for (std::size_t t = record.takenFrom; t < record.takenTo; ++t) {
            const std::uint8_t byte = session_.Taken()[t];
            while (next < consumable && candidates[next].byte != byte) {
                SetFate(candidates[next++], dropped);
            }
            if (next == consumable) {
                ++wire.bytesTwiceOrOutOfOrder;
                takenOrigin_.push_back(kNoOrigin);
                continue;
            }
            takenOrigin_.push_back(candidates[next].origin);
            SetFate(candidates[next++], Fate::kHeard);
        }
        while (next < consumable) SetFate(candidates[next++], dropped);
        if (!tailMatches) {
            wire.bytesTwiceOrOutOfOrder += static_cast<int>(after.size());
            return {};
        }
        return std::vector<Item>(candidates.end() - static_cast<std::ptrdiff_t>(keep), candidates.end());
    }

    void SetFate(const Item& item, Fate fate) {
        if (IsSettings(item)) {
            Fate& settings = settingsFate_[static_cast<std::size_t>(-1 - item.origin)];
            settings = std::max(settings, fate);
        } else {
            fates_[static_cast<std::size_t>(item.origin)] = fate;
        }
    }

    void SetPortFate(std::size_t taken, Fate fate) {
        const std::int64_t origin = takenOrigin_[taken];
        if (origin == kNoOrigin) return;
        SetFate(Item{0, origin}, fate);
    }

    static constexpr std::int64_t kNoOrigin = INT64_MIN;

    const Session& session_;
    const std::vector<Bytes>& handed_;
    Bytes all_;  // every byte the host's calls handed over, in order
    std::vector<Fate> fates_;
    std::vector<Fate> settingsFate_;
    std::vector<std::int64_t> takenOrigin_;  // for each byte the port took
};

// ---- the figures -----------------------------------------------------------------

// The largest packet in `bytes`, terminator included.
std::uint32_t LargestPacket(const Bytes& bytes) {
    std::uint32_t largest = 0;
    std::uint32_t length = 0;
    for (std::uint8_t byte : bytes) {
        ++length;
        if (byte == kPacketEnd || byte == kCancelByte) {
            largest = std::max(largest, length);
            length = 0;
        }
    }
    return std::max(largest, length);
}

std::uint64_t BoundOf(const CallRecord& record, const Bytes& handed) {
    if (record.call == Call::kOpen) return kOpenBoundMs;
    if (record.call == Call::kStop) return kStopBoundMs;
    if (!record.answeringBefore) return kNotAnsweringBoundMs;
    return AnsweringBoundMs(LargestPacket(handed));
}

void FigureCalls(const Session& session, const std::vector<Bytes>& handed,
                 SessionFigures& figures) {
    for (std::size_t i = 0; i < session.Calls().size(); ++i) {
        const CallRecord& record = session.Calls()[i];
        const std::uint64_t bound = BoundOf(record, handed[i]);
        switch (record.call) {
            case Call::kOpen: figures.open.Add(record.tookMs, bound); break;
            case Call::kSpeak: figures.speak.Add(record.tookMs, bound); break;
            case Call::kPoll: figures.poll.Add(record.tookMs, bound); break;
            case Call::kStop: figures.stop.Add(record.tookMs, bound); break;
            case Call::kClose: break;
        }
    }
}

}  // namespace

void CallFigures::Add(std::uint64_t ms, std::uint64_t boundMs) {
    ++calls;
    longestMs = std::max(longestMs, ms);
    const double ratio = static_cast<double>(ms) / static_cast<double>(boundMs);
    if (calls == 1 || ratio > worstRatio) {
        worstRatio = ratio;
        worstMs = ms;
        worstBoundMs = boundMs;
    }
}

const char* Describe(StallKind kind) {
    switch (kind) {
        case StallKind::kNone: return "a line that never fails";
        case StallKind::kCtsHeldLow: return "CTS held low";
        case StallKind::kReaderStopped: return "reader stopped behind a buffering port";
        case StallKind::kOutputSuspended: return "output suspended (XOFF held)";
        case StallKind::kGone: return "hung up, back behind the same name";
        case StallKind::kFlickers: return "a line that flickers";
        case StallKind::kKeptFull: return "kept full from the far end";
        case StallKind::kShortWrites: return "short writes";
        case StallKind::kBusyCts: return "busy synthesizer holding CTS for 2 s";
    }
    return "?";
}

const char* NameOf(StallKind kind) {
    switch (kind) {
        case StallKind::kNone: return "NeverFails";
        case StallKind::kCtsHeldLow: return "CtsHeldLow";
        case StallKind::kReaderStopped: return "ReaderStopped";
        case StallKind::kOutputSuspended: return "OutputSuspended";
        case StallKind::kGone: return "GoneAndBack";
        case StallKind::kFlickers: return "Flickers";
        case StallKind::kKeptFull: return "KeptFull";
        case StallKind::kShortWrites: return "ShortWrites";
        case StallKind::kBusyCts: return "BusyCts";
    }
    return "Unknown";
}

SessionFigures RunReadingSession(const SessionPlan& plan) {
    Session session(plan);
    session.Play();
    const std::vector<Bytes> handed = HandedByEachCall(session.Calls());
    SessionFigures& figures = session.Figures();
    FigureCalls(session, handed, figures);
    Accounting accounting(session, handed);
    accounting.FollowTheLink(figures.wire);
    accounting.FollowThePort();
    accounting.Count(figures.wire);
    fake::port.Reset();
    return figures;
}

}  // namespace nivora::test

// Speak and the link over the lean fake port, driven by a script in the
// fuzz input: host texts of any bytes, raw link bytes, StopSpeech, Open
// (which may fail), Close, PollIndex with what the device sends, and write
// faults (failures, cut-short writes, time-outs, CTS held low, the device
// going away and coming back a second later, when the link opens its port
// again). After every step it checks what must always hold:
// - the packet and the pending bytes never run past their buffers;
// - every write attempt has the shape of fuzz/wire_check.h: the link's
//   pending bytes through their end, only bytes the device may see and the
//   cancel byte, writes ending a packet (unless a full buffer is written
//   early), no repeated terminator, '.' or ',', and none while the port is
//   lost;
// - a lost port is touched only to be opened again;
// - lastCommandValue entries stay -1 or 0..99 (and -1 past the letters);
// - a closed port is not touched, and at most one port is open;
// - a poll reports at most the one mark it read, in the mark's last two digits;
// - no step changes the driver object (Open rewrites what it always writes).
#include <cstdint>
#include <cstring>

#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/wire_check.h"
#include "link/link.h"
#include "tests/fakes/lean_port.h"
#include "tests/support/link_view.h"

namespace nivora::fuzz {
namespace {

using lean::port;
using lean::WriteOutcome;

enum class Step : std::uint8_t {
    kSpeak,
    kSendByte,
    kStopSpeech,
    kOpen,
    kClose,
    kPollIndex,
    kWriteFaults,
};

// A step byte names its step by its low four bits: 0 to 6 in the order
// above, and the other nine values the steps of speech again, so that Open
// and Close come one time in sixteen. Open is dear: its voice table alone is
// some thousand traced byte copies, and on a line that fails every write its
// reset packet spends the whole retry bound, some sixty attempts. An input
// runs its first few Open steps and passes over the rest (their operand
// still read): a few Opens show all there is of Open between other steps.
constexpr int kOpensPerInput = 4;
constexpr Step kStepOfCode[16] = {
    Step::kSpeak,    Step::kSendByte,   Step::kStopSpeech,  Step::kOpen,
    Step::kClose,    Step::kPollIndex,  Step::kWriteFaults, Step::kSpeak,
    Step::kSendByte, Step::kStopSpeech, Step::kPollIndex,   Step::kWriteFaults,
    Step::kSpeak,    Step::kSendByte,   Step::kPollIndex,   Step::kWriteFaults,
};

constexpr std::size_t kLongestText = 2048;
// A lost port is opened again at most this often (link/port_life.h).
constexpr std::uint64_t kReopenIntervalMs = 1000;
constexpr int kLetters = 26;
constexpr std::uint32_t kMarksPerWrap = 100;
constexpr std::uint32_t kWrapsBeforeSixteenBits = 655;  // 655 * 100 + 99 < 65536

// What the host's callback was told; no allocation per report.
struct Reports {
    std::uint64_t count = 0;
    std::uint32_t last = 0;
} reports;

std::int32_t RecordMark(std::uint32_t, std::uint32_t index) {
    ++reports.count;
    reports.last = index;
    return 0;
}

// Entries past the letters as Open leaves them, to compare with at once.
struct UnusedEntries {
    std::int32_t values[kCommandValueEntries - kLetters];
    UnusedEntries() {
        for (std::int32_t& value : values) value = kNoCommandValue;
    }
};

void CheckTrackingState() {
    for (std::size_t entry = 0; entry < kLetters; ++entry) {
        const std::int32_t value = lastCommandValue[entry];
        Require(value == kNoCommandValue || (value >= 0 && value <= 99),
                "lastCommandValue entries stay -1 or 0..99");
    }
    static const UnusedEntries unused;
    Require(std::memcmp(lastCommandValue + kLetters, unused.values, sizeof unused.values) == 0,
            "entries past the letters stay unused");
    Require(lastIndex <= kHighestIndexByte, "lastIndex is a mark");
}

// Everything a fresh Open leaves behind: the driver object, the link, the
// tracking state and the port. Made by the first input, which closes the
// driver and opens it on a fresh port; every later input starts from a copy
// of it, which is the same start without Open's cost (the voice table alone
// is some thousand byte copies). Open itself is still run by the inputs'
// Open steps.
struct OpenedState {
    std::uint8_t object[sizeof(SerialSynthDriver)];
    link_internal::LinkState link;
    std::int32_t commands[kCommandValueEntries];
    std::uint16_t lastIndex;
    std::uint16_t indexWraps;
    std::int32_t indexResetPending;
    lean::LeanPort port;

    void Take() {
        std::memcpy(object, static_cast<const void*>(&theDriver), sizeof object);
        link = test::Link();
        std::memcpy(commands, lastCommandValue, sizeof commands);
        lastIndex = nivora::lastIndex;
        indexWraps = nivora::indexWraps;
        indexResetPending = nivora::indexResetPending;
        port = lean::port;
    }
    // The object is not put back: only Open writes it, always the same
    // values, which the end of every input checks.
    void PutBack() const {
        test::Link() = link;
        std::memcpy(lastCommandValue, commands, sizeof commands);
        nivora::lastIndex = lastIndex;
        nivora::indexWraps = indexWraps;
        nivora::indexResetPending = indexResetPending;
        lean::port = port;
    }
    bool ObjectUnchanged() const {
        return std::memcmp(object, static_cast<const void*>(&theDriver), sizeof object) == 0;
    }
};

// Write attempts from the next one on that a fault befalls: `remaining` of
// them (kForever: all).
struct WriteFaults {
    static constexpr std::uint64_t kForever = ~std::uint64_t{0};
    WriteOutcome outcome = WriteOutcome::kDelivers;
    std::uint64_t remaining = 0;
} faults;

WriteOutcome ScriptedOutcome(const lean::WriteAttempt&, void*) {
    if (faults.remaining == 0)
        return port.ctsHigh ? WriteOutcome::kDelivers : WriteOutcome::kTimesOut;
    if (faults.remaining != WriteFaults::kForever) --faults.remaining;
    return faults.outcome;
}

class Session {
public:
    // Each input starts from a driver freshly opened on a fresh fake port.
    void Start() {
        static OpenedState opened;
        static bool made = false;
        if (!made) {
            theDriver.Close();
            port.Reset();
            theDriver.SetIndexCallback(RecordMark, 0);
            theDriver.Open(0, "COM1", 0, 0);
            opened.Take();
            made = true;
        }
        opened.PutBack();
        opened_ = &opened;
        faults = WriteFaults{};
        port.writeFault = ScriptedOutcome;
        wire_.Install();
        reports = Reports{};
        opensLeft_ = kOpensPerInput;
    }

    // What an input may not change, checked when it ends.
    void Finish() const {
        Require(opened_->ObjectUnchanged(),
                "the driver object holds what Open wrote, and the host's callback");
    }

    void Run(InputReader& input) {
        while (!input.AtEnd()) {
            const std::int32_t wasOpen = test::Link().portOpen;
            const bool wasLost = test::Link().portLost != 0;
            const std::uint64_t callsBefore = port.counts.Calls();
            const std::uint64_t opensBefore = port.counts.opens;
            const Step step = kStepOfCode[input.Byte() % 16];
            Perform(step, input);
            if (wasOpen == 0 && !wasLost && step != Step::kOpen) {
                Require(port.counts.Calls() == callsBefore, "a closed port is not touched");
            }
            if (wasLost && test::Link().portLost != 0 && step != Step::kOpen) {
                Require(port.counts.Calls() - callsBefore == port.counts.opens - opensBefore,
                        "a lost port is touched only to be opened again");
            }
            Require(test::Link().packetLength >= 0 &&
                        test::Link().packetLength <= static_cast<std::int32_t>(kPacketCapacity),
                    "packetLength within the packet buffer");
            Require(test::Link().pendingLength <= link_internal::kPendingCapacity,
                    "the pending bytes within their buffer");
            Require(test::Link().portLost == 0 || test::Link().portOpen == 0,
                    "a lost port is closed");
            Require(port.openHandles == 0 || port.openHandles == 1,
                    "at most one port open, none leaked");
            CheckTrackingState();
        }
    }

private:
    void Perform(Step step, InputReader& input) {
        switch (step) {
            case Step::kSpeak: Speak(input); break;
            case Step::kSendByte: SendByte(static_cast<std::int8_t>(input.Byte())); break;
            case Step::kStopSpeech: theDriver.StopSpeech(); break;
            case Step::kOpen: {
                const bool refuse = (input.Byte() & 1) != 0;
                if (opensLeft_ == 0) break;
                --opensLeft_;
                port.openFails = refuse;
                const bool opens = !refuse && !port.deviceGone;
                const std::int32_t result = theDriver.Open(0, "COM2:9600", 0, 0);
                Require(result == (opens ? 0 : 122), "Open answers 0 or 122");
                Require(test::Link().portOpen == (opens ? 1 : 0), "portOpen follows Open");
                break;
            }
            case Step::kClose: theDriver.Close(); break;
            case Step::kPollIndex: Poll(input); break;
            case Step::kWriteFaults: ScriptWrites(input); break;
        }
    }

    // A host text of up to kLongestText bytes, cut at its first zero byte as
    // the host's is.
    void Speak(InputReader& input) {
        const std::size_t length = input.Number16() % kLongestText;
        const std::size_t taken = input.CopyBytes(text_, length);
        text_[taken] = '\0';
        theDriver.Speak(text_);
    }

    // The device sends nothing, a byte, or the read fails; then one poll.
    void Poll(InputReader& input) {
        const std::uint8_t kind = input.Byte() % 3;
        deviceByte_ = input.Byte();
        port.ScriptNextRead(static_cast<lean::LeanPort::NextRead>(kind), &deviceByte_);

        const std::uint64_t before = reports.count;
        const std::uint64_t readsBefore = port.counts.reads;
        const std::uint16_t wrapsBefore = indexWraps;
        theDriver.PollIndex();
        port.readsFail = false;
        // The poll reads when it has a port by then: open all along, or one
        // it opened again; a device that went away sends nothing.
        const bool markWaiting = kind == 1 && deviceByte_ <= kHighestIndexByte &&
                                 port.counts.reads > readsBefore && !port.deviceGone;
        Require(reports.count == before + (markWaiting ? 1 : 0),
                "one report for a mark read, none otherwise");
        if (markWaiting && wrapsBefore < kWrapsBeforeSixteenBits) {
            Require(reports.last % kMarksPerWrap == deviceByte_,
                    "the widened mark keeps the device's two digits");
        }
    }

    // From now on: every write succeeds; the next n fail, are cut short or
    // time out; every write fails; CTS goes low or high, on a port that
    // reports its modem lines or not (a write that no fault decides times
    // out while CTS is low); the device goes away (the next write or read
    // finds it gone); or it is back, a second later, when the link may open
    // its port again.
    void ScriptWrites(InputReader& input) {
        const std::uint8_t mode = input.Byte() % 8;
        const std::uint8_t count = input.Byte();
        switch (mode) {
            case 0: faults = WriteFaults{}; break;
            case 1: faults = {WriteOutcome::kFails, count}; break;
            case 2: faults = {WriteOutcome::kCutShort, count}; break;
            case 3: faults = {WriteOutcome::kFails, WriteFaults::kForever}; break;
            case 4: faults = {WriteOutcome::kTimesOut, count}; break;
            case 5:
                port.ctsHigh = (count & 1) != 0;
                port.reportsModemLines = (count & 2) != 0;
                break;
            case 6: port.deviceGone = true; break;
            default:
                port.deviceGone = false;
                port.nowMs += kReopenIntervalMs;
                break;
        }
    }

    const OpenedState* opened_ = nullptr;
    int opensLeft_ = 0;
    WireCheck wire_;
    char text_[kLongestText + 1];
    std::uint8_t deviceByte_ = 0;
};

}  // namespace
}  // namespace nivora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static nivora::fuzz::Session session;
    nivora::fuzz::InputReader input(data, size);
    session.Start();
    session.Run(input);
    session.Finish();
    return 0;
}

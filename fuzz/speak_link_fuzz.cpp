// Speak and the link over the fake port, driven by a script in the fuzz
// input: host texts of any bytes, raw link bytes, StopSpeech, Open (which may
// fail), Close, PollIndex with what the device sends, and write failures.
// After every step it checks what must always hold:
// - the packet never runs past its buffer;
// - the wire carries only bytes the device may see, and the cancel byte only
//   as a write of its own;
// - every packet written ends with a terminator, unless it is a full buffer
//   written early; no packet holds a repeated terminator, '.' or ',';
// - lastCommandValue entries stay -1 or 0..99 (and -1 past the letters);
// - a closed port is not touched, and at most one port is open;
// - a poll reports at most the one mark it read, in the mark's last two digits.
#include <cstdint>
#include <string>
#include <vector>

#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "fuzz/fuzz_support.h"
#include "link/link.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/link_view.h"

namespace nivora::fuzz {
namespace {

using fake::CallKind;
using fake::WriteOutcome;

enum class Step : std::uint8_t {
    kSpeak,
    kSendByte,
    kStopSpeech,
    kOpen,
    kClose,
    kPollIndex,
    kWriteFaults,
    kCount,
};

constexpr std::size_t kLongestText = 2048;
constexpr int kLetters = 26;
constexpr std::uint32_t kMarksPerWrap = 100;
constexpr std::uint32_t kWrapsBeforeSixteenBits = 655;  // 655 * 100 + 99 < 65536

std::vector<std::uint32_t> reportedMarks;

std::int32_t RecordMark(std::uint32_t, std::uint32_t index) {
    reportedMarks.push_back(index);
    return 0;
}

// The bytes the device may receive in a packet, listed here on their own so
// that a slip in the link's filter cannot hide itself.
bool DeviceMaySee(std::uint8_t byte) {
    return byte == 0x00 || byte == 0x01 || byte == 0x0D || byte == 0x19 ||
           (byte >= 0x20 && byte <= 0x7E);
}

bool CollapsesWhenRepeated(std::uint8_t byte) { return byte == 0x00 || byte == '.' || byte == ','; }

void CheckWriteAttempt(const std::vector<std::uint8_t>& bytes) {
    Require(!bytes.empty(), "no empty write");
    if (bytes.size() == 1 && bytes[0] == kCancelByte) return;
    Require(bytes.size() <= kPacketCapacity, "a packet fits its buffer");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        Require(DeviceMaySee(bytes[i]), "no filtered byte on the wire");
        if (i > 0) {
            Require(!(bytes[i] == bytes[i - 1] && CollapsesWhenRepeated(bytes[i])),
                    "no repeated terminator, '.' or ',' in a packet");
        }
    }
    Require(bytes.back() == kPacketEnd || bytes.size() == kPacketCapacity,
            "every packet ends with 0x00 (or is a full buffer written early)");
}

void CheckTrackingState() {
    for (std::size_t entry = 0; entry < kCommandValueEntries; ++entry) {
        const std::int32_t value = lastCommandValue[entry];
        if (entry < kLetters) {
            Require(value == kNoCommandValue || (value >= 0 && value <= 99),
                    "lastCommandValue entries stay -1 or 0..99");
        } else {
            Require(value == kNoCommandValue, "entries past the letters stay unused");
        }
    }
    Require(lastIndex <= kHighestIndexByte, "lastIndex is a mark");
}

class Session {
public:
    // Each input starts from a driver freshly opened on a fresh fake.
    void Start() {
        theDriver.Close();
        fake::port.Reset();
        reportedMarks.clear();
        theDriver.SetIndexCallback(RecordMark, 0);
        theDriver.Open(0, "COM1", 0, 0);
        checkedCalls_ = 0;
        CheckNewCalls();
    }

    void Run(InputReader& input) {
        while (!input.AtEnd()) {
            const std::int32_t wasOpen = test::Link().portOpen;
            const std::size_t callsBefore = fake::port.calls.size();
            const auto step = static_cast<Step>(input.Byte() % static_cast<int>(Step::kCount));
            Perform(step, input);
            if (wasOpen == 0 && step != Step::kOpen) {
                Require(fake::port.calls.size() == callsBefore, "a closed port is not touched");
            }
            CheckNewCalls();
            Require(test::Link().packetLength >= 0 &&
                        test::Link().packetLength <= static_cast<std::int32_t>(kPacketCapacity),
                    "packetLength within the packet buffer");
            Require(fake::port.openHandles == 0 || fake::port.openHandles == 1,
                    "at most one port open, none leaked");
            CheckTrackingState();
        }
    }

private:
    void Perform(Step step, InputReader& input) {
        switch (step) {
            case Step::kSpeak: {
                const std::string text = input.Bytes(input.Number16() % kLongestText);
                theDriver.Speak(text.c_str());  // cut at its first zero byte, as the host's is
                break;
            }
            case Step::kSendByte: SendByte(static_cast<std::int8_t>(input.Byte())); break;
            case Step::kStopSpeech: theDriver.StopSpeech(); break;
            case Step::kOpen: {
                fake::port.openFails = (input.Byte() & 1) != 0;
                const std::int32_t result = theDriver.Open(0, "COM2:9600", 0, 0);
                Require(result == (fake::port.openFails ? 122 : 0), "Open answers 0 or 122");
                Require(test::Link().portOpen == (fake::port.openFails ? 0 : 1),
                        "portOpen follows Open");
                break;
            }
            case Step::kClose: theDriver.Close(); break;
            case Step::kPollIndex: Poll(input); break;
            case Step::kWriteFaults: ScriptWrites(input); break;
            case Step::kCount: break;
        }
    }

    // The device sends nothing, a byte, or the read fails; then one poll.
    void Poll(InputReader& input) {
        const std::uint8_t kind = input.Byte() % 3;
        const std::uint8_t byte = input.Byte();
        fake::port.readQueue.clear();
        if (kind == 1) fake::port.readQueue.push_back(byte);
        if (kind == 2) fake::port.readQueue.push_back(fake::kFailedRead);
        const bool markWaiting =
            kind == 1 && byte <= kHighestIndexByte && test::Link().portOpen == 1;

        const std::size_t before = reportedMarks.size();
        const std::uint16_t wrapsBefore = indexWraps;
        theDriver.PollIndex();
        Require(reportedMarks.size() == before + (markWaiting ? 1 : 0),
                "one report for a mark read, none otherwise");
        if (markWaiting && wrapsBefore < kWrapsBeforeSixteenBits) {
            Require(reportedMarks.back() % kMarksPerWrap == byte,
                    "the widened mark keeps the device's two digits");
        }
    }

    // From now on: every write succeeds, the next n fail, the next n are
    // cut short, or every write fails.
    void ScriptWrites(InputReader& input) {
        const std::uint8_t mode = input.Byte() % 4;
        const int count = input.Byte();
        const int from = fake::port.writeAttempts + 1;
        switch (mode) {
            case 0: fake::port.writePolicy = nullptr; break;
            case 1: fake::port.FailWriteAttempts(from, count); break;
            case 2:
                fake::port.writePolicy = [from, count](int attempt,
                                                       const std::vector<std::uint8_t>& bytes) {
                    if (attempt >= from + count) return WriteOutcome::Success();
                    return WriteOutcome::Short(static_cast<std::uint32_t>(bytes.size() / 2));
                };
                break;
            default:
                fake::port.writePolicy = [](int, const std::vector<std::uint8_t>&) {
                    return WriteOutcome::Failure();
                };
                break;
        }
    }

    void CheckNewCalls() {
        const auto& calls = fake::port.calls;
        for (; checkedCalls_ < calls.size(); ++checkedCalls_) {
            if (calls[checkedCalls_].kind == CallKind::kWrite)
                CheckWriteAttempt(calls[checkedCalls_].bytes);
        }
    }

    std::size_t checkedCalls_ = 0;
};

}  // namespace
}  // namespace nivora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nivora::fuzz::InputReader input(data, size);
    nivora::fuzz::Session session;
    session.Start();
    session.Run(input);
    return 0;
}

// Random host traffic over the fake port, from a fixed list of seeds: texts
// mixing words, spaces, punctuation runs, newlines, well-formed and broken
// control-A commands, cancel bytes and bytes the device must not see,
// interleaved with stops, polls, closes, reopenings and failing writes.
// After every step the wire must still read as the device's language:
//   - a write is either the cancel byte alone or a packet;
//   - a packet holds only bytes the device accepts, is not empty, and ends
//     with the terminator, unless it is a full packet written early;
//   - on the wire no terminator follows another, and with every write
//     succeeding nothing is left unterminated between operations.
// The sanitizer build runs the same seeds for out-of-bounds access.
//
// Divisions: random texts; the operations; the checks; the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "link/link.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/byte_text.h"
#include "tests/support/handed_bytes.h"
#include "tests/support/link_view.h"

namespace nivora {
namespace {

using test::Hex;

constexpr int kSeedBlocks = 8;
constexpr int kSeedsPerBlock = 500;
constexpr std::size_t kFullPacket = 256;

// ---- random texts ----

class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t Below(std::uint32_t n) { return engine_() % n; }
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }
    char Digit() { return static_cast<char>('0' + Below(10)); }

private:
    std::mt19937 engine_;  // fully specified, so every platform sees the same texts
};

std::string CommandText(Random& random) {
    static const char kLetters[] = "ipsvOISPVoqzAZ";
    std::string command = "\x01";
    command += random.Digit();
    if (random.OneIn(2)) command += random.Digit();
    command += kLetters[random.Below(sizeof kLetters - 1)];
    return command;
}

// Starts like a command and goes wrong somewhere.
std::string BrokenCommandText(Random& random) {
    static const char kNotLetters[] = "!@[`{/: \n\x01\x80\xE9";
    const char notLetter = kNotLetters[random.Below(sizeof kNotLetters - 1)];
    std::string command = "\x01";
    switch (random.Below(4)) {
        case 0: command += notLetter; break;
        case 1:
            command += random.Digit();
            command += notLetter;
            break;
        case 2:
            command += random.Digit();
            command += random.Digit();
            command += random.Digit();
            break;
        default:
            command += random.Digit();
            command += random.Digit();
            command += '\n';
            break;
    }
    return command;
}

std::string RandomText(Random& random) {
    std::string text;
    if (random.OneIn(20)) text += '\x18';
    // Mostly short texts; some long enough to fill the packet without a break.
    const bool longText = random.OneIn(6);
    const std::uint32_t target = longText ? 200 + random.Below(500) : random.Below(60);
    const bool longRun = longText && random.OneIn(3);  // letters only: no terminator for a while
    while (text.size() < target) {
        if (longRun) {
            text += static_cast<char>('a' + random.Below(26));
            continue;
        }
        const std::uint32_t kind = random.Below(100);
        if (kind < 35)
            text += static_cast<char>(0x21 + random.Below(0x7E - 0x21 + 1));
        else if (kind < 45)
            text += ' ';
        else if (kind < 51)
            text.append(1 + random.Below(3), random.OneIn(2) ? '.' : ',');
        else if (kind < 63)
            text += CommandText(random);
        else if (kind < 69)
            text += BrokenCommandText(random);
        else if (kind < 76)
            text += '\n';
        else if (kind < 78)
            text += '\x18';
        else if (kind < 85)
            text += static_cast<char>(0x7F + random.Below(0x81));  // 0x7F..0xFF
        else if (kind < 92)
            text += static_cast<char>(0x01 + random.Below(0x1F));
        else
            text += random.Digit();
    }
    // Sometimes the text ends inside a command.
    if (random.OneIn(6)) {
        text += '\x01';
        for (std::uint32_t digits = random.Below(3); digits > 0; --digits) text += random.Digit();
    }
    return text;
}

// ---- the operations ----

enum class WriteMode { kAlwaysSucceeds, kFailsAtRandom, kFailsInBursts };

bool stopInCallback = false;
std::int32_t OnMark(std::uint32_t, std::uint32_t) {
    if (stopInCallback) static_cast<void>(activeInterface->StopSpeech());
    return 0;
}

void ScriptWrites(WriteMode mode, Random& random) {
    switch (mode) {
        case WriteMode::kAlwaysSucceeds: break;
        case WriteMode::kFailsAtRandom: {
            auto engine = std::make_shared<Random>(random.Below(0xFFFFFFFF));
            fake::port.writePolicy = [engine](int, const std::vector<std::uint8_t>&) {
                return engine->OneIn(4) ? fake::WriteOutcome::Failure()
                                        : fake::WriteOutcome::Success();
            };
            break;
        }
        case WriteMode::kFailsInBursts:
            // Longer than one packet's attempts, so a packet is kept and later
            // written together with the next one.
            fake::port.FailWriteAttempts(1 + static_cast<int>(random.Below(20)),
                                         200 + static_cast<int>(random.Below(100)));
            break;
    }
}

// ---- the checks ----

bool IsDeviceByte(std::uint8_t byte) {
    return byte == 0x00 || byte == 0x01 || byte == 0x0D || byte == 0x19 ||
           (byte >= 0x20 && byte <= 0x7E);
}

// Reads the wire as the device does, one write at a time, across operations.
class WireReader {
public:
    // Empty when the writes so far are well formed; otherwise what is wrong.
    std::string ReadNewWrites() {
        const auto& writes = fake::port.written;
        for (; next_ < writes.size(); ++next_) {
            const std::vector<std::uint8_t>& write = writes[next_];
            if (write.size() == 1 && write[0] == 0x18) {
                packetBytes_ = 0;  // the cancel drops whatever the device holds
                continue;
            }
            if (write.empty()) return "an empty write";
            if (write.size() > kFullPacket) return "a write longer than a packet: " + Hex(write);
            if (write.back() != 0x00 && write.size() != kFullPacket)
                return "a packet without its terminator: " + Hex(write);
            for (std::uint8_t byte : write) {
                if (!IsDeviceByte(byte)) return "a byte the device must not see: " + Hex(write);
                if (byte != 0x00) {
                    ++packetBytes_;
                } else if (packetBytes_ == 0) {
                    return "an empty packet: " + Hex(write);
                } else {
                    packetBytes_ = 0;
                }
            }
        }
        return {};
    }
    bool Unterminated() const { return packetBytes_ != 0; }

private:
    std::size_t next_ = 0;
    std::size_t packetBytes_ = 0;
};

std::string StateProblem() {
    if (test::Link().packetLength < 0 ||
        test::Link().packetLength > static_cast<std::int32_t>(kFullPacket))
        return "packetLength " + std::to_string(test::Link().packetLength);
    for (std::size_t entry = 0; entry < kCommandValueEntries; ++entry) {
        const std::int32_t value = lastCommandValue[entry];
        const bool usedEntry = entry < 26;
        if (usedEntry ? (value < -1 || value > 99) : value != -1)
            return "lastCommandValue[" + std::to_string(entry) + "] " + std::to_string(value);
    }
    if (lastIndex > 99) return "lastIndex " + std::to_string(lastIndex);
    return {};
}

// ---- the test ----

// Runs one seed; empty when every check held, else the problem and the steps
// that led to it.
std::string RunSeed(std::uint32_t seed) {
    Random random(seed);
    test::HandedBytes handed;
    static_cast<void>(activeInterface->Close());
    fake::port.Reset();
    const auto mode = static_cast<WriteMode>(random.OneIn(2) ? 0 : 1 + random.Below(2));
    ScriptWrites(mode, random);
    std::ostringstream steps;
    steps << "write mode " << static_cast<int>(mode) << "\n";
    if (activeInterface->Open(0, "COM1", 0, 0) != 0) return "Open failed";
    activeInterface->SetIndexCallback(OnMark, seed);
    WireReader wire;
    bool open = true;

    const std::uint32_t operations = 1 + random.Below(8);
    for (std::uint32_t step = 0; step < operations; ++step) {
        const std::uint32_t kind = random.Below(100);
        if (kind < 65) {
            const std::string text = RandomText(random);
            steps << "Speak " << Hex(text) << "\n";
            handed.Clear();
            if (activeInterface->Speak(text.c_str()) != 0) return "Speak did not answer 0";
            if (!text.empty() && text[0] == '\x18') {
                if (handed.Bytes() != std::vector<std::uint8_t>{0x18})
                    return "a cancelling text handed " + Hex(handed.Bytes());
            } else if (handed.Bytes().empty() || handed.Bytes().back() != 0x00) {
                return "a text was not closed with a terminator: " + Hex(handed.Bytes());
            }
        } else if (kind < 75) {
            steps << "StopSpeech\n";
            activeInterface->StopSpeech();
        } else if (kind < 90) {
            const int mark =
                random.OneIn(5) ? fake::kFailedRead : static_cast<int>(random.Below(256));
            stopInCallback = random.OneIn(3);
            steps << "PollIndex " << mark << (stopInCallback ? " stopping" : "") << "\n";
            fake::port.readQueue.push_back(mark);
            activeInterface->PollIndex();
            fake::port.readQueue.clear();
        } else if (kind < 95) {
            steps << "Close, Open\n";
            activeInterface->Close();
            activeInterface->Open(0, "COM1", 0, 0);
            open = true;
        } else {
            steps << "Close\n";
            activeInterface->Close();
            open = false;
        }

        std::string problem = wire.ReadNewWrites();
        if (problem.empty()) problem = StateProblem();
        if (problem.empty() && mode == WriteMode::kAlwaysSucceeds && open &&
            (wire.Unterminated() || test::Link().packetLength != 0))
            problem = "bytes left unterminated";
        if (!problem.empty()) return problem + "\nafter:\n" + steps.str();
    }
    return {};
}

class SpeakProperty : public testing::TestWithParam<int> {};

TEST_P(SpeakProperty, TheWireAlwaysReadsAsTheDevicesLanguage) {
    ASSERT_EQ(activeInterface, &theDriver);
    const int first = GetParam() * kSeedsPerBlock;
    for (int seed = first; seed < first + kSeedsPerBlock; ++seed) {
        const std::string problem = RunSeed(static_cast<std::uint32_t>(seed));
        if (!problem.empty()) {
            ADD_FAILURE() << "seed " << seed << ": " << problem;
            return;  // one seed's story is enough to reproduce it
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SpeakProperty, testing::Range(0, kSeedBlocks));

}  // namespace
}  // namespace nivora

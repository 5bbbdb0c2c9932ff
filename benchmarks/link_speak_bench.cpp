// Throughput of the link and of Speak over the fake port, each beside a
// baseline that does only part of the work, so that the ratio of the two
// shows the cost of the part left out:
// - SendByte on plain text with a terminator every 40 bytes, beside writing
//   the same packets to the same fake with the port seam's WritePort;
// - Speak on a realistic host text (words, a command every few words, an
//   index mark per sentence), beside SendByte alone on the bytes that Speak
//   hands it (recorded through the linker's wrapping of SendByte), and
//   beside a plain copy of the same host text into packets written to the
//   same fake, with no parsing, filtering or rules at all.
// The program is built twice, over the scripted fake port (which records
// every call with a copy of its bytes) and over the lean one (which only
// counts): over the lean port a ratio shows the driver's own cost, not the
// fake's bookkeeping. See port_under_bench.h.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "benchmarks/port_under_bench.h"
#include "driver/serial_synth_driver.h"
#include "link/link.h"
#include "tests/support/handed_bytes.h"

namespace {

// What a packet write may wait for the line: its wire time and more; the
// fake never makes it wait.
constexpr std::uint32_t kWaitMs = 300;

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPlainTextBytes = 4000;
constexpr std::size_t kPacketEvery = 40;
constexpr int kSentences = 40;
constexpr int kWordsPerSentence = 12;
constexpr int kWordsPerCommand = 4;

const char* const kWords[] = {"the",  "screen", "reader",  "speaks", "every", "line",   "of",
                              "text", "that",   "appears", "in",     "this",  "window", "while",
                              "you",  "move",   "through", "menus",  "and",   "dialogs"};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Words and single spaces, every 40th byte a terminator.
Bytes PlainTextWithTerminators() {
    Bytes text;
    std::size_t word = 0;
    while (text.size() < kPlainTextBytes) {
        for (const char* c = kWords[word++ % kWordCount]; *c != '\0'; ++c) {
            text.push_back(static_cast<std::uint8_t>(*c));
            if (text.size() % kPacketEvery == kPacketEvery - 1) text.push_back(nivora::kPacketEnd);
        }
        text.push_back(' ');
        if (text.size() % kPacketEvery == kPacketEvery - 1) text.push_back(nivora::kPacketEnd);
    }
    return text;
}

std::vector<Bytes> PacketsOf(const Bytes& text) {
    std::vector<Bytes> packets(1);
    for (std::uint8_t byte : text) {
        packets.back().push_back(byte);
        if (byte == nivora::kPacketEnd) packets.emplace_back();
    }
    if (packets.back().empty()) packets.pop_back();
    return packets;
}

std::string Command(int value, char letter) {
    return std::string(1, '\x01') + std::to_string(value) + letter;
}

// What a host sends while reading a document: sentences of words, a speed,
// pitch or volume change every few words, an index mark per sentence, and
// the flush newline at the end.
std::string RealisticHostText() {
    const char letters[] = {'s', 'p', 'v'};
    std::string text;
    int changes = 0;
    for (int sentence = 0; sentence < kSentences; ++sentence) {
        text += Command(sentence % 100, 'i');
        for (int word = 0; word < kWordsPerSentence; ++word) {
            if (word % kWordsPerCommand == kWordsPerCommand - 1) {
                const char letter = letters[changes % 3];
                text += Command(letter == 'p' ? 40 + changes % 20 : changes % 10, letter);
                ++changes;
            }
            text += kWords[(sentence * kWordsPerSentence + word) % kWordCount];
            text += word + 1 < kWordsPerSentence ? " " : (sentence % 3 == 0 ? ", " : ". ");
        }
    }
    return text + "\n";
}

using nivora::bench::ForgetWrites;

// A driver open on a fresh port; the port's records are emptied between
// rounds (ForgetWrites) so that they do not grow without end.
void OpenOnFreshPort() {
    nivora::bench::FreshPort();
    nivora::theDriver.Open(0, "COM1", 0, 0);
}

void BM_SendBytePlainText(benchmark::State& state) {
    const Bytes text = PlainTextWithTerminators();
    OpenOnFreshPort();
    for (auto _ : state) {
        for (std::uint8_t byte : text) nivora::SendByte(byte);
        ForgetWrites();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SendBytePlainText);

void BM_WritePortSamePackets(benchmark::State& state) {
    const std::vector<Bytes> packets = PacketsOf(PlainTextWithTerminators());
    std::size_t bytes = 0;
    for (const Bytes& packet : packets) bytes += packet.size();
    OpenOnFreshPort();
    const nivora::platform::PortHandle handle = nivora::bench::OpenHandle();
    for (auto _ : state) {
        for (const Bytes& packet : packets) {
            std::uint32_t written = 0;
            nivora::platform::PortError error;
            nivora::platform::WritePort(handle, packet.data(),
                                        static_cast<std::uint32_t>(packet.size()), kWaitMs,
                                        &written, &error);
        }
        ForgetWrites();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WritePortSamePackets);

void BM_SpeakRealisticText(benchmark::State& state) {
    const std::string text = RealisticHostText();
    OpenOnFreshPort();
    for (auto _ : state) {
        nivora::theDriver.Speak(text.c_str());
        ForgetWrites();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SpeakRealisticText);

void BM_LinkAloneOnSpeaksBytes(benchmark::State& state) {
    const std::string text = RealisticHostText();
    OpenOnFreshPort();
    // The second Speak of the same text is the one the benchmark above
    // repeats: by then the repeated-command state is what it stays.
    nivora::theDriver.Speak(text.c_str());
    Bytes handed;
    {
        nivora::test::HandedBytes recorder;
        nivora::theDriver.Speak(text.c_str());
        handed = recorder.Bytes();
    }
    for (auto _ : state) {
        for (std::uint8_t byte : handed) nivora::SendByte(byte);
        ForgetWrites();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * handed.size()));
    state.counters["handed_bytes"] = static_cast<double>(handed.size());
    state.counters["host_text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LinkAloneOnSpeaksBytes);

// The floor for Speak: each host byte copied into a packet, the packet
// written to the fake at every newline or when full.
void BM_CopyHostTextIntoPackets(benchmark::State& state) {
    const std::string text = RealisticHostText();
    OpenOnFreshPort();
    const nivora::platform::PortHandle handle = nivora::bench::OpenHandle();
    std::uint8_t packet[nivora::kPacketCapacity];
    for (auto _ : state) {
        std::uint32_t length = 0;
        for (char c : text) {
            packet[length++] = static_cast<std::uint8_t>(c);
            if (c != '\n' && length < sizeof packet) continue;
            std::uint32_t written = 0;
            nivora::platform::PortError error;
            nivora::platform::WritePort(handle, packet, length, kWaitMs, &written, &error);
            length = 0;
        }
        ForgetWrites();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyHostTextIntoPackets);

}  // namespace

BENCHMARK_MAIN();

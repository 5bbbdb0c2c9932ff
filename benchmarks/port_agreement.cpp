// The driver's work over one of the benchmarks' two fake ports, as a
// transcript: after each call of a few short sessions on a good and on a
// failing line, the simulated time, the write attempts, whether the device
// counts as answering, the wire and the marks reported. Built once over each
// port; a test compares the two transcripts, so that a figure measured over
// the lean port is a figure of the same work as over the scripted fake.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/port_under_bench.h"
#include "driver/serial_synth_driver.h"
#include "link/link.h"

namespace {

using nivora::theDriver;
namespace bench = nivora::bench;

constexpr std::uint64_t kForever = ~std::uint64_t{0};
const char* const kSentence =
    "Hello there,\x01"
    "5s this is a\x01"
    "42p sentence.\x01"
    "07i\n";

struct Scenario {
    const char* name;
    void (*script)();
};

const Scenario kScenarios[] = {
    {"answering", [] {}},
    {"three failed attempts, then good", [] { bench::FailWriteAttempts(3, 3); }},
    {"every write fails after Open", [] { bench::FailWriteAttempts(3, kForever); }},
    {"every write times out after Open", [] { bench::TimeOutWriteAttempts(3, kForever); }},
    {"every 50th attempt goes through", [] { bench::DeliverOnlyEvery(50); }},
    {"CTS held low, modem lines reported", [] { bench::HoldCtsLow(true); }},
    {"CTS held low, no modem lines", [] { bench::HoldCtsLow(false); }},
    {"the device gone at the first write after Open", [] { bench::GoneFromWriteAttempt(3); }},
};

int lostSeen = 0;
std::string marks;
std::int32_t NoteMark(std::uint32_t, std::uint32_t index) {
    marks += " " + std::to_string(index);
    return 0;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

int notAnsweringSeen = 0;

void Note(const char* scenario, const char* call, std::int32_t result) {
    const bool answering = nivora::DeviceIsAnswering();
    const bool lost = nivora::PortIsLost();
    if (!answering) ++notAnsweringSeen;
    if (lost) ++lostSeen;
    std::printf(
        "%s / %s -> %d: t=%llu ms, %llu attempts, answering %d, lost %d, marks [%s], wire %s\n",
        scenario, call, result, static_cast<unsigned long long>(bench::NowMs()),
        static_cast<unsigned long long>(bench::WriteAttempts()), answering ? 1 : 0, lost ? 1 : 0,
        marks.c_str(), Hex(bench::Wire()).c_str());
}

void Run(const Scenario& scenario) {
    bench::FreshPort();
    bench::RecordWire();
    bench::QueueReads({5, 17, 99});
    marks.clear();
    scenario.script();
    theDriver.SetIndexCallback(NoteMark, 0);
    Note(scenario.name, "Open", theDriver.Open(0, "COM1", 0, 0));
    Note(scenario.name, "Speak", theDriver.Speak(kSentence));
    Note(scenario.name, "Speak", theDriver.Speak(kSentence));
    for (int i = 0; i < 2; ++i) Note(scenario.name, "PollIndex", theDriver.PollIndex());
    Note(scenario.name, "StopSpeech", theDriver.StopSpeech());
    Note(scenario.name, "Close", theDriver.Close());
    theDriver.SetIndexCallback(nullptr, 0);
}

}  // namespace

int main() {
    for (const Scenario& scenario : kScenarios) Run(scenario);
    // The scenarios must reach both states, or the comparison proves little.
    bench::FreshPort();
    bench::RecordWire();
    theDriver.Open(0, "COM1", 0, 0);
    const bool wireSeen = !bench::Wire().empty();
    theDriver.Close();
    if (!wireSeen || notAnsweringSeen == 0 || lostSeen == 0) {
        std::fprintf(stderr, "port_agreement (%s): the scenarios did not reach %s\n",
                     bench::PortKind(),
                     !wireSeen ? "the wire" : notAnsweringSeen == 0 ? "a line not answering"
                                                                    : "a lost port");
        return 1;
    }
    return 0;
}

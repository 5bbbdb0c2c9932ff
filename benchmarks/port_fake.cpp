// The benchmarks' port: the scripted fake, with its records.
#include "benchmarks/port_under_bench.h"
#include "tests/fakes/fake_port.h"

namespace nivora::bench {

using fake::port;
using fake::WriteOutcome;

const char* PortKind() { return "fake"; }

void FreshPort() { port.Reset(); }

platform::PortHandle OpenHandle() { return fake::kFakeHandle; }

// Only the records are emptied. writeAttempts is not touched here, so the attempt numbers a script
// goes by keep counting across rounds.
void ForgetWrites() {
    port.calls.clear();
    port.written.clear();
}

void RecordWire() {}  // the fake records every write anyway

std::vector<std::uint8_t> Wire() { return port.Wire(); }

namespace {

// Replaces whatever policy was set before, so one write script holds at a time. The values are
// captured by copy because the policy runs after this call has returned.
void ScriptAttempts(std::uint64_t first, std::uint64_t count, WriteOutcome outcome) {
    port.writePolicy = [first, count, outcome](int attempt, const std::vector<std::uint8_t>&) {
        const auto number = static_cast<std::uint64_t>(attempt);
        // The first test keeps the unsigned subtraction from wrapping; the second avoids first +
        // count, which would overflow for a count of all ones. With first 3 and count 3, attempts
        // 3, 4 and 5 get the outcome and 6 succeeds.
        return number >= first && number - first < count ? outcome : WriteOutcome::Success();
    };
}

}  // namespace

void FailWriteAttempts(std::uint64_t first, std::uint64_t count) {
    ScriptAttempts(first, count, WriteOutcome::Failure());
}

void TimeOutWriteAttempts(std::uint64_t first, std::uint64_t count) {
    ScriptAttempts(first, count, WriteOutcome::TimesOut());
}

void DeliverOnlyEvery(std::uint64_t period) {
    port.writePolicy = [period](int attempt, const std::vector<std::uint8_t>&) {
        return static_cast<std::uint64_t>(attempt) % period == 0 ? WriteOutcome::Success()
                                                                 : WriteOutcome::Failure();
    };
}

void HoldCtsLow(bool reportsModemLines) {
    port.ctsLowUntilMs = fake::kNever;
    port.reportsModemLines = reportsModemLines;
}

void GoneFromWriteAttempt(std::uint64_t first) {
    port.writePolicy = [first](int attempt, const std::vector<std::uint8_t>&) {
        if (static_cast<std::uint64_t>(attempt) < first) return WriteOutcome::Success();
        // Set inside the policy, so the device goes away at the attempt itself, not when the
        // script is set up.
        port.gone = true;
        return WriteOutcome::Gone();
    };
}

void QueueReads(const std::vector<std::uint8_t>& bytes) {
    port.readQueue.insert(port.readQueue.end(), bytes.begin(), bytes.end());
}

std::uint64_t WriteAttempts() { return static_cast<std::uint64_t>(port.writeAttempts); }

std::uint64_t NowMs() { return port.nowMs; }

}  // namespace nivora::bench

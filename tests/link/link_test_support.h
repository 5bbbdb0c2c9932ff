// Shared by the link's tests: the line's retry policy as the tests expect
// it, byte sequences that show a lost or doubled byte, and the port calls a
// test expects. The link is opened on a fresh fake port by
// test::OpenLinkOnFreshPort (tests/support/fresh_port.h).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/link.h"
#include "tests/fakes/fake_port.h"
#include "tests/support/byte_text.h"
#include "tests/support/fresh_port.h"
#include "tests/support/link_view.h"
#include "tests/support/port_calls.h"

namespace nivora::linktest {

using fake::CallKind;
using fake::PortCall;
using test::Bytes;
using test::ForgetPortRecord;
using test::OpenLinkOnFreshPort;
using test::Printable;
using test::PrintableWrites;

// The line's retry policy, written out here instead of taken from the link
// so that a changed constant in the link shows up as a failing test.
constexpr int kPacketAttempts = 199;
constexpr std::uint32_t kPacketPauseMs = 5;
constexpr int kDirectAttempts = 9;
constexpr std::uint32_t kDirectPauseMs = 1;
// A packet's writer stops retrying this long after its first shortfall and
// treats the device as not answering: quick failures fit 60 attempts in it.
constexpr std::uint64_t kRetryBoundMs = 300;
constexpr int kPacketAttemptsInBound = static_cast<int>(kRetryBoundMs / kPacketPauseMs);
// The pauses a packet that fails at once takes before it is given up: a
// pause that would end the bound is not taken.
constexpr std::uint32_t kPausedGivingUpMs = kRetryBoundMs - kPacketPauseMs;
// A direct byte (the cancel) waits 5 ms for the line, then retries for 9 ms
// at the most.
constexpr std::uint32_t kDirectWaitMs = 5;
constexpr std::uint64_t kDirectRetryBoundMs = 9;
// A write waits for the line as long as its bytes take at 9600 baud (10
// bits a byte), rounded up, and 10 ms more.
constexpr std::uint32_t kWriteSlackMs = 10;
constexpr std::uint32_t WireTimeMs(std::size_t count) {
    return static_cast<std::uint32_t>((count * 10 * 1000 + 9599) / 9600);
}
constexpr std::uint32_t FullWaitMs(std::size_t count) { return WireTimeMs(count) + kWriteSlackMs; }
// While the device does not answer: one attempt of at most 5 ms, none for
// 100 ms after one that failed, and three spaced probes through room the
// link did not make before a port without modem lines counts as answering.
constexpr std::uint32_t kProbeWaitMs = 5;
constexpr std::uint64_t kProbeIntervalMs = 100;
constexpr int kProbesToTrust = 3;
// A lost port is opened again at most this often.
constexpr std::uint64_t kReopenIntervalMs = 1000;
constexpr platform::ReadTimeouts kReadTimeouts = {0xFFFFFFFF, 0, 2};
constexpr std::uint32_t kPurgeForStop = 0x0D;     // abort and clear output, clear input
constexpr std::uint32_t kPurgeOutputOnly = 0x05;  // abort and clear output
constexpr std::size_t kPacketBytes = 256;
constexpr std::uint8_t kEnd = 0x00;
constexpr std::uint8_t kCancel = 0x18;

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// `count` bytes that differ from their neighbours and hold no byte the link
// treats specially, so that a lost, doubled or reordered byte shows.
inline Bytes Letters(std::size_t count, char first = 'a') {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::uint8_t>('a' + (first - 'a' + i) % 26));
    }
    return bytes;
}

// What the line has not taken yet, in the order it will go.
inline Bytes Pending() {
    const auto& link = test::Link();
    return Bytes(link.pending, link.pending + link.pendingLength);
}

inline void SendAll(const Bytes& bytes) {
    for (std::uint8_t byte : bytes) SendByte(byte);
}
inline void SendText(const std::string& text) { SendAll(ToBytes(text)); }

// The port calls a test expects, built in order.
class ExpectedCalls {
public:
    ExpectedCalls& Write(const Bytes& bytes, std::uint32_t waitMs) {
        PortCall call = OnPort(CallKind::kWrite);
        call.bytes = bytes;
        call.value = waitMs;
        calls.push_back(call);
        return *this;
    }
    // A write as a writer makes it first, waiting its wire time.
    ExpectedCalls& Write(const Bytes& bytes) { return Write(bytes, FullWaitMs(bytes.size())); }
    ExpectedCalls& Read() {
        calls.push_back(OnPort(CallKind::kRead));
        return *this;
    }
    ExpectedCalls& ClearErrors() {
        calls.push_back(OnPort(CallKind::kClearErrors));
        return *this;
    }
    ExpectedCalls& Purge(std::uint32_t flags) {
        PortCall call = OnPort(CallKind::kPurge);
        call.value = flags;
        calls.push_back(call);
        return *this;
    }
    ExpectedCalls& Pause(std::uint32_t ms) {
        PortCall call = PortCall::On(CallKind::kPause, platform::kInvalidPort);
        call.value = ms;
        calls.push_back(call);
        return *this;
    }
    ExpectedCalls& Close() {
        calls.push_back(OnPort(CallKind::kClose));
        return *this;
    }
    ExpectedCalls& ReadModemLines() {
        calls.push_back(OnPort(CallKind::kReadModemLines));
        return *this;
    }
    ExpectedCalls& ReadOutputQueue() {
        calls.push_back(OnPort(CallKind::kReadOutputQueue));
        return *this;
    }
    // A retry after a shortfall: the port's errors cleared, a pause, then
    // what the line has not taken yet, waiting its wire time or what is left
    // of the retry bound, `elapsedMs` after the first shortfall.
    ExpectedCalls& Retry(const Bytes& rest, std::uint32_t pauseMs, std::uint64_t elapsedMs = 0) {
        const std::uint64_t left = kRetryBoundMs - elapsedMs - pauseMs;
        const std::uint32_t full = FullWaitMs(rest.size());
        return ClearErrors().Pause(pauseMs).Write(
            rest, full < left ? full : static_cast<std::uint32_t>(left));
    }
    // The direct writer's attempts on a line that fails each at once: the
    // first, then retries that may each wait only what is left of its bound.
    ExpectedCalls& DirectAttempts(const Bytes& bytes, int count) {
        for (int made = 0; made < count; ++made) {
            if (made > 0) ClearErrors().Pause(kDirectPauseMs);
            const auto left =
                static_cast<std::uint32_t>(kDirectRetryBoundMs) - made * kDirectPauseMs;
            Write(bytes, made == 0 || left > kDirectWaitMs ? kDirectWaitMs : left);
        }
        return *this;
    }
    // `count` retries of a packet whose attempts all fail at once.
    ExpectedCalls& FailedPacketRetries(const Bytes& bytes, int count) {
        for (int i = 0; i < count; ++i) Retry(bytes, kPacketPauseMs, i * kPacketPauseMs);
        return *this;
    }
    // A packet that fails at once every attempt the retry bound leaves room
    // for; once a pause would end the bound, no more is tried, and the
    // output queue is noted for the probes to compare with, the modem lines
    // for the log.
    ExpectedCalls& PacketGivenUp(const Bytes& bytes) {
        return Write(bytes)
            .FailedPacketRetries(bytes, kPacketAttemptsInBound - 1)
            .ClearErrors()
            .ReadOutputQueue()
            .ReadModemLines();
    }
    // The one attempt made while the device does not answer.
    ExpectedCalls& Probe(const Bytes& bytes) {
        return ReadModemLines().ReadOutputQueue().Write(bytes, kProbeWaitMs);
    }

    std::vector<PortCall> calls;

private:
    static PortCall OnPort(CallKind kind) { return PortCall::On(kind); }
};

// Compares the recorded calls with the expected ones and names the first
// difference; a full listing of a few hundred retries would bury it.
inline ::testing::AssertionResult CallsAre(const ExpectedCalls& expected) {
    const std::vector<PortCall>& actual = fake::port.calls;
    const std::vector<PortCall>& wanted = expected.calls;
    for (std::size_t i = 0; i < actual.size() || i < wanted.size(); ++i) {
        const bool hasActual = i < actual.size();
        const bool hasWanted = i < wanted.size();
        if (hasActual && hasWanted && actual[i] == wanted[i]) continue;
        return ::testing::AssertionFailure()
               << "port call " << i << " of " << actual.size() << " (expected " << wanted.size()
               << "): got " << (hasActual ? test::DescribeCall(actual[i]) : "nothing")
               << ", expected " << (hasWanted ? test::DescribeCall(wanted[i]) : "nothing");
    }
    return ::testing::AssertionSuccess();
}

}  // namespace nivora::linktest

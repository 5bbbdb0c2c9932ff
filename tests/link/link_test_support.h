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

// The line's retry policy, written out here instead of taken from link.h so
// that a changed constant in the link shows up as a failing test.
constexpr int kPacketAttempts = 199;
constexpr std::uint32_t kPacketPauseMs = 5;
constexpr int kDirectAttempts = 9;
constexpr std::uint32_t kDirectPauseMs = 1;
// A writer stops retrying this long after its first failure and treats the
// device as not answering: quick failures of a packet fit 60 attempts in it.
constexpr std::uint64_t kRetryBoundMs = 300;
constexpr int kPacketAttemptsInBound = static_cast<int>(kRetryBoundMs / kPacketPauseMs);
// The port's time-outs: the normal ones, and the short write of a device
// that does not answer.
constexpr platform::PortTimeouts kNormalTimeouts = {0xFFFFFFFF, 0, 2, 100, 1};
constexpr platform::PortTimeouts kProbeTimeouts = {0xFFFFFFFF, 0, 2, 0, 5};
constexpr std::uint32_t kPurgeBothWays = 0x0D;  // abort and clear output, clear input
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

inline void SendAll(const Bytes& bytes) {
    for (std::uint8_t byte : bytes) SendByte(byte);
}
inline void SendText(const std::string& text) { SendAll(ToBytes(text)); }

// The port calls a test expects, built in order.
class ExpectedCalls {
public:
    ExpectedCalls& Write(const Bytes& bytes) {
        PortCall call = OnPort(CallKind::kWrite);
        call.bytes = bytes;
        calls.push_back(call);
        return *this;
    }
    ExpectedCalls& Read() {
        calls.push_back(OnPort(CallKind::kRead));
        return *this;
    }
    ExpectedCalls& ClearErrors() {
        calls.push_back(OnPort(CallKind::kClearErrors));
        return *this;
    }
    ExpectedCalls& Purge() {
        PortCall call = OnPort(CallKind::kPurge);
        call.value = kPurgeBothWays;
        calls.push_back(call);
        return *this;
    }
    ExpectedCalls& Pause(std::uint32_t ms) {
        PortCall call = PortCall::On(CallKind::kPause, platform::kInvalidPort);
        call.value = ms;
        calls.push_back(call);
        return *this;
    }
    // A write attempt that failed, and the recovery that follows it.
    ExpectedCalls& FailedAttempt(const Bytes& bytes, std::uint32_t pauseMs) {
        return Write(bytes).ClearErrors().Purge().Pause(pauseMs);
    }
    ExpectedCalls& FailedPacketAttempts(const Bytes& bytes, int count) {
        for (int i = 0; i < count; ++i) FailedAttempt(bytes, kPacketPauseMs);
        return *this;
    }
    ExpectedCalls& FailedDirectAttempts(std::uint8_t byte, int count) {
        for (int i = 0; i < count; ++i) FailedAttempt(Bytes{byte}, kDirectPauseMs);
        return *this;
    }
    ExpectedCalls& SetTimeouts(const platform::PortTimeouts& timeouts) {
        PortCall call = OnPort(CallKind::kSetTimeouts);
        call.timeouts = timeouts;
        calls.push_back(call);
        return *this;
    }
    ExpectedCalls& ReadModemLines() {
        calls.push_back(OnPort(CallKind::kReadModemLines));
        return *this;
    }
    // A writer gives up: from now on the device counts as not answering.
    ExpectedCalls& GiveUp() { return SetTimeouts(kProbeTimeouts); }
    // A packet that fails every attempt the retry bound leaves room for.
    ExpectedCalls& PacketGivenUp(const Bytes& bytes) {
        return FailedPacketAttempts(bytes, kPacketAttemptsInBound).GiveUp();
    }
    // The one attempt made while the device does not answer, on a port
    // without modem lines: it goes through and the normal time-outs return,
    // or it fails and the port's errors are cleared, without purge or pause.
    ExpectedCalls& Probe(const Bytes& bytes) {
        return ReadModemLines().Write(bytes).SetTimeouts(kNormalTimeouts);
    }
    // The first probe after a purge of the link's own (the recovery before it
    // gave up, or a stop): it goes through into room the purge made, which
    // shows nothing, so the device still counts as not answering.
    ExpectedCalls& ProbeIntoOurOwnRoom(const Bytes& bytes) { return ReadModemLines().Write(bytes); }
    ExpectedCalls& FailedProbe(const Bytes& bytes) {
        return ReadModemLines().Write(bytes).ClearErrors();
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

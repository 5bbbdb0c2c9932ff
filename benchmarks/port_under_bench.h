// The fake port a benchmark program runs the driver over: the scripted fake
// (tests/fakes/fake_port.h), which records every call with a copy of its
// bytes, or the lean fake (tests/fakes/lean_port.h), which only counts and
// checks. The same benchmark source is linked with one of two answers to
// this header, so that the two programs differ by the port alone.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/serial_port.h"

namespace nivora::bench {

// "fake" or "lean".
const char* PortKind();

// Back to a fresh port: no script, no record, the clock at 0. Recording of
// the wire (below) is off.
void FreshPort();

// The handle the port hands out when it opens.
platform::PortHandle OpenHandle();

// Drops what the port keeps of the writes so far, so that a benchmark that
// repeats a call does not grow a record without end.
void ForgetWrites();

// The bytes delivered so far (since the last FreshPort or ForgetWrites), for
// checks: the lean port keeps them only once this has been asked for.
void RecordWire();
std::vector<std::uint8_t> Wire();

// Write attempts first..first+count-1 (counted from 1 since FreshPort) fail
// at once, or wait out their time-out and take nothing.
void FailWriteAttempts(std::uint64_t first, std::uint64_t count);
void TimeOutWriteAttempts(std::uint64_t first, std::uint64_t count);
// Only every `period`-th write attempt goes through; the others fail.
void DeliverOnlyEvery(std::uint64_t period);
// CTS held low from now on, on a port that reports its modem lines or not.
void HoldCtsLow(bool reportsModemLines);
// The device goes away at write attempt `first`: that write and every later
// one, and every read, fail as gone, and the port does not open again.
void GoneFromWriteAttempt(std::uint64_t first);
// Bytes the device sends back, one per read.
void QueueReads(const std::vector<std::uint8_t>& bytes);

std::uint64_t WriteAttempts();
std::uint64_t NowMs();

}  // namespace nivora::bench

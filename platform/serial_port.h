// The serial-port seam: the only way the link reaches the port. One backend
// is linked in: Win32 (the DLL), POSIX termios (the native library) or the
// scripted fake (tests). None of them is chosen by #ifdef in the code that
// uses this header.
//
// Every call is synchronous on the caller's thread and bounded by the port's
// time-outs; a call that fails leaves the port usable for the next one.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace nivora::platform {

// An open port as the backend knows it; kInvalidPort when opening failed.
using PortHandle = std::intptr_t;
constexpr PortHandle kInvalidPort = -1;

// Time-outs in milliseconds, with the meaning of the Win32 COMMTIMEOUTS
// record, which every backend gives them:
// - a one-byte read takes a waiting byte at once (readIntervalTimeout
//   kReturnAtOnce) and otherwise waits up to readTotalTimeoutMultiplier +
//   readTotalTimeoutConstant ms for one to arrive;
// - a write of n bytes gives up after writeTotalTimeoutMultiplier * n +
//   writeTotalTimeoutConstant ms with a short count; both 0 means no
//   time-out: the write waits until the port has taken every byte.
struct PortTimeouts {
    std::uint32_t readIntervalTimeout;
    std::uint32_t readTotalTimeoutMultiplier;
    std::uint32_t readTotalTimeoutConstant;
    std::uint32_t writeTotalTimeoutMultiplier;
    std::uint32_t writeTotalTimeoutConstant;
};
constexpr std::uint32_t kReturnAtOnce = 0xFFFFFFFF;  // readIntervalTimeout: take what is there

enum class Parity : std::uint8_t { kNone, kOdd, kEven, kMark, kSpace };
enum class StopBits : std::uint8_t { kOne, kOneAndHalf, kTwo };

// The line as a port reports it.
struct LineDescription {
    std::uint32_t baudRate = 0;
    std::uint8_t dataBits = 0;
    Parity parity = Parity::kNone;
    StopBits stopBits = StopBits::kOne;
    bool ctsFlow = false;
};

// What the set-up of the line found and how each of its steps went. The link
// goes on whatever the steps answer: a port that opened counts as usable.
struct LineSetUpReport {
    LineDescription found;  // as the port reported it before the set-up
    bool stateRead = false;
    bool timeoutsSet = false;
    bool stateSet = false;
    bool queuesSet = false;
};

// Queue sizes asked of the port at set-up, in bytes.
struct QueueSizes {
    std::uint32_t input;
    std::uint32_t output;
};

// The modem-status lines the device drives, where the port reports them.
struct ModemLines {
    bool cts = false;  // clear to send: the device will take bytes
    bool dsr = false;  // data set ready: the device is powered and connected
};

// Purge flags, with the values of PURGE_TXABORT, PURGE_RXABORT, PURGE_TXCLEAR
// and PURGE_RXCLEAR.
constexpr std::uint32_t kPurgeTxAbort = 0x01;
constexpr std::uint32_t kPurgeRxAbort = 0x02;
constexpr std::uint32_t kPurgeTxClear = 0x04;
constexpr std::uint32_t kPurgeRxClear = 0x08;

// Opens the named port for reading and writing, exclusively, without
// overlapped I/O. Returns kInvalidPort when the port cannot be opened.
PortHandle OpenPort(const char* name);

// Puts the line into the synthesizer's mode: 9600 baud, 8 data bits, no
// parity, one stop bit, binary, output held back by CTS, DTR and RTS off.
// Every other setting stays as the port had it. Sets `timeouts` and asks
// for `queues` on the way.
LineSetUpReport SetUpSynthesizerLine(PortHandle port, const PortTimeouts& timeouts,
                                     const QueueSizes& queues);

// Replaces the port's time-outs. False when the port refused them.
bool SetTimeouts(PortHandle port, const PortTimeouts& timeouts);

// Writes `count` bytes; `*written` is set to 0 first, then to the bytes the
// port took. Returns false when the call itself failed. A short count after
// the write time-out is a success of the call with a smaller `*written`.
bool WritePort(PortHandle port, const std::uint8_t* bytes, std::uint32_t count,
               std::uint32_t* written);

// Reads at most one byte within the read time-out; `*received` is set to 0
// first, then to 1 when a byte arrived. Returns false when the call failed.
bool ReadPortByte(PortHandle port, std::uint8_t* byte, std::uint32_t* received);

// Reads the modem-status lines into `*lines`. False when the port has none
// to report (a pseudo-terminal, some virtual ports); `*lines` is then left
// alone.
bool ReadModemLines(PortHandle port, ModemLines* lines);

// Clears the port's error state so that later calls can succeed.
void ClearPortErrors(PortHandle port);

// Aborts and discards queued output and/or unread input, by kPurge* flags.
void PurgePort(PortHandle port, std::uint32_t flags);

void ClosePort(PortHandle port);

// Blocks the calling thread for about `milliseconds`.
void Pause(std::uint32_t milliseconds);

// MonotonicMs (platform/clock.h) is provided by the same backend.

}  // namespace nivora::platform

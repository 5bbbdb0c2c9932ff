// The serial-port seam: the only way the link reaches the port. One backend
// is linked in: Win32 (the DLL), POSIX termios (the native library) or a
// fake (tests). None of them is chosen by #ifdef in the code that uses this
// header.
//
// Every call is synchronous on the caller's thread and bounded by the wait it
// is given or the port's read time-out. A call that fails says why in a
// PortError: whether the port is still there, or went away and can only be
// reached by opening it anew.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace nivora::platform {

// An open port as the backend knows it; kInvalidPort when opening failed.
using PortHandle = std::intptr_t;
constexpr PortHandle kInvalidPort = -1;

// Why a call of the port failed.
enum class PortFault : std::uint8_t {
    kNone,
    kTransient,  // the port is still there; the call may succeed when tried again
    kGone,       // unplugged, hung up, switched off: only a new opening can reach it
    // An opening that failed, in what the user can do about it:
    kNoSuchPort,      // nothing answers to the name
    kAccessDenied,    // the user may not open it
    kInUse,           // another program holds it
    kNotASerialPort,  // a file, a directory or a device that is no serial port
    kNameTooLong,     // longer than a port's name can be here
};

struct PortError {
    PortFault fault = PortFault::kNone;
    std::int32_t osCode = 0;  // errno or GetLastError(); 0 when the backend found it itself
};

// The read time-outs in milliseconds, with the meaning of the Win32
// COMMTIMEOUTS record: a one-byte read takes a waiting byte at once
// (readIntervalTimeout kReturnAtOnce) and otherwise waits up to
// readTotalTimeoutMultiplier + readTotalTimeoutConstant ms for one. Writes
// are given their wait with each call.
struct ReadTimeouts {
    std::uint32_t readIntervalTimeout;
    std::uint32_t readTotalTimeoutMultiplier;
    std::uint32_t readTotalTimeoutConstant;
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
    bool softwareFlow = false;  // XON/XOFF in either direction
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
// overlapped I/O. Returns kInvalidPort, with the reason in `*error`, when the
// port cannot be opened.
PortHandle OpenPort(const char* name, PortError* error);

// Puts the line into the synthesizer's whole mode: 9600 baud, 8 data bits, no
// parity, one stop bit, binary in both directions (no software flow control,
// no translation, no character stripped or replaced: the device's index
// bytes include XON and XOFF), output held back by CTS, DTR and RTS off.
// Sets `timeouts` and asks for `queues` on the way.
LineSetUpReport SetUpSynthesizerLine(PortHandle port, const ReadTimeouts& timeouts,
                                     const QueueSizes& queues);

// Writes `count` bytes, waiting at most `waitMs` for the line to take them;
// `*written` is set to 0 first, then to the bytes the port took, which are
// never offered again. A line that held bytes back until the wait ran out is
// a success of the call with a smaller `*written`. Returns false, with
// `*error` set, when the call itself failed.
bool WritePort(PortHandle port, const std::uint8_t* bytes, std::uint32_t count,
               std::uint32_t waitMs, std::uint32_t* written, PortError* error);

// Reads at most one byte within the read time-out; `*received` is set to 0
// first, then to 1 when a byte arrived. Returns false, with `*error` set,
// when the call failed.
bool ReadPortByte(PortHandle port, std::uint8_t* byte, std::uint32_t* received, PortError* error);

// Reads the modem-status lines into `*lines`. False when the port has none
// to report (a pseudo-terminal, some virtual ports); `*lines` is then left
// alone.
bool ReadModemLines(PortHandle port, ModemLines* lines);

// The bytes written to the port that have not gone out on the line yet.
// False when the port cannot tell (a pseudo-terminal always reads 0).
bool ReadOutputQueue(PortHandle port, std::uint32_t* queued);

// Clears an error state the port keeps after a line fault, so that later
// calls can succeed. It resumes nothing the device held back.
void ClearPortErrors(PortHandle port);

// Aborts and discards queued output and/or unread input, by kPurge* flags.
// False, with `*error` set, when the call failed: a port that went away
// fails here too, before any write would find it out.
bool PurgePort(PortHandle port, std::uint32_t flags, PortError* error);

// Lets the port go within kCloseDrainMs: output still queued for the device
// gets that long to go out (the cancel of a stop just before), and what is
// left then is discarded, so that closing never waits for a line that holds
// it.
constexpr std::uint32_t kCloseDrainMs = 20;
void ClosePort(PortHandle port);

// The operating system's own words for `osCode`, terminated within `size`.
void DescribeOsError(std::int32_t osCode, char* text, std::size_t size);

// The group that owns the device named `name`, where the platform gives
// devices to groups; false where it does not or cannot tell.
bool PortOwnerGroup(const char* name, char* group, std::size_t size);

// Blocks the calling thread for about `milliseconds`.
void Pause(std::uint32_t milliseconds);

// MonotonicMs (platform/clock.h) is provided by the same backend.

}  // namespace nivora::platform

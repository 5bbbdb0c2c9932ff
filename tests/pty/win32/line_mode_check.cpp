// The Win32 port backend's own job, checked where it runs: the synthesizer's
// whole binary line mode on a DCB record (software flow control, DSR
// handshake, byte replacement and stripping all off, since the device's
// index bytes include XON and XOFF), what the mode does not name kept, the
// record a failed GetCommState starts from, SetUpSynthesizerLine doing the
// same on a real port (a COM port mapped to a pty under Wine), and what the
// seam answers when the line's far end holds it, then hangs up and leaves
// the name leading nowhere.
//
//   line_mode_check.exe PORT
//
// Prints one line per check and a status line; exit code 0 when all passed.
// At "note checkpoint NAME" it waits for "go" on its input, so that the
// runner (tests/abi/run_abi.py) can change the far end: "set-up" (it reads
// the line's termios), "held" (it stops the slave's output), "hung-up" (it
// closes the pty).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/serial_port.h"
#include "platform/win32/synthesizer_line_win32.h"

namespace {

namespace platform = nivora::platform;

int failures = 0;

// Hang guards, far above the waits they guard: a held write waits 20 ms and
// a close at most kCloseDrainMs, a hung-up port answers at once.
constexpr std::uint32_t kHeldWriteWaitMs = 20;
constexpr std::uint64_t kCallGuardMs = 1000;

// The link's read time-outs and queues.
constexpr platform::ReadTimeouts kReadTimeouts = {platform::kReturnAtOnce, 0, 2};
constexpr platform::QueueSizes kQueueSizes = {1024, 256};

void Check(const char* what, long long got, long long want) {
    const bool ok = got == want;
    if (!ok) ++failures;
    std::printf("%s %s", ok ? "ok  " : "FAIL", what);
    if (!ok) std::printf(": got %lld, want %lld", got, want);
    std::printf("\n");
}

void CheckTrue(const char* what, bool ok) { Check(what, ok ? 1 : 0, 1); }

// Whether the runner, told of `checkpoint`, said go.
bool RunnerGoesOn(const char* checkpoint) {
    std::printf("note checkpoint %s\n", checkpoint);
    std::fflush(stdout);
    char line[16];
    return std::fgets(line, sizeof line, stdin) != nullptr && std::strncmp(line, "go", 2) == 0;
}

// A record whose every field differs from what the synthesizer needs.
DCB UnusualDcb() {
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = CBR_1200;
    dcb.fBinary = FALSE;
    dcb.fParity = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fDsrSensitivity = TRUE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fErrorChar = TRUE;
    dcb.fNull = TRUE;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    dcb.fAbortOnError = TRUE;
    dcb.XonLim = 111;
    dcb.XoffLim = 222;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = '?';
    dcb.EofChar = 0x1A;
    dcb.EvtChar = '~';
    return dcb;
}

void CheckModeOnTheRecord() {
    DCB dcb = UnusualDcb();
    platform::ApplySynthesizerMode(dcb);
    Check("record: 9600 baud", dcb.BaudRate, CBR_9600);
    Check("record: 8 data bits", dcb.ByteSize, 8);
    Check("record: no parity", dcb.Parity, NOPARITY);
    Check("record: one stop bit", dcb.StopBits, ONESTOPBIT);
    Check("record: binary", dcb.fBinary, TRUE);
    Check("record: no parity check", dcb.fParity, FALSE);
    Check("record: output held back by CTS", dcb.fOutxCtsFlow, TRUE);
    Check("record: DTR off", dcb.fDtrControl, DTR_CONTROL_DISABLE);
    Check("record: RTS off", dcb.fRtsControl, RTS_CONTROL_DISABLE);
    Check("record: nulls kept", dcb.fNull, FALSE);
    Check("record: no abort on error", dcb.fAbortOnError, FALSE);
    Check("record: no DSR flow", dcb.fOutxDsrFlow, FALSE);
    Check("record: no DSR sensitivity", dcb.fDsrSensitivity, FALSE);
    Check("record: no XON/XOFF on output", dcb.fOutX, FALSE);
    Check("record: no XON/XOFF on input", dcb.fInX, FALSE);
    Check("record: no error character", dcb.fErrorChar, FALSE);
    // Everything else as the port reported it.
    const DCB was = UnusualDcb();
    Check("record: TX continue on XOFF kept", dcb.fTXContinueOnXoff, was.fTXContinueOnXoff);
    Check("record: XON limit kept", dcb.XonLim, was.XonLim);
    Check("record: XOFF limit kept", dcb.XoffLim, was.XoffLim);
    Check("record: XON char kept", dcb.XonChar, was.XonChar);
    Check("record: XOFF char kept", dcb.XoffChar, was.XoffChar);
    Check("record: error char kept", dcb.ErrorChar, was.ErrorChar);
    Check("record: EOF char kept", dcb.EofChar, was.EofChar);
    Check("record: event char kept", dcb.EvtChar, was.EvtChar);
}

// The record a failed GetCommState starts from: fields that SetCommState
// checks hold values it takes, and the port takes the record whole.
void CheckFreshRecord(HANDLE handle) {
    DCB dcb = platform::FreshPortRecord();
    platform::ApplySynthesizerMode(dcb);
    Check("fresh record: its own length", dcb.DCBlength, sizeof dcb);
    CheckTrue("fresh record: XON and XOFF characters differ", dcb.XonChar != dcb.XoffChar);
    Check("fresh record: binary", dcb.fBinary, TRUE);
    Check("fresh record: no XON/XOFF on output", dcb.fOutX, FALSE);
    CheckTrue("fresh record: the port takes it", SetCommState(handle, &dcb) != 0);
}

// On the port: settings another program left are replaced where the
// synthesizer needs it and kept elsewhere (the fields a pty can store).
void CheckSetUpOnThePort(platform::PortHandle port) {
    const HANDLE handle = reinterpret_cast<HANDLE>(port);
    CheckFreshRecord(handle);
    DCB left = {};
    left.DCBlength = sizeof left;
    GetCommState(handle, &left);
    left.BaudRate = CBR_19200;
    left.StopBits = TWOSTOPBITS;
    left.fOutxCtsFlow = FALSE;
    left.fOutX = TRUE;
    left.XonChar = 0x07;
    left.XoffChar = 0x08;
    Check("another program's settings are set first", SetCommState(handle, &left) != 0, 1);

    const platform::LineSetUpReport report =
        platform::SetUpSynthesizerLine(port, kReadTimeouts, kQueueSizes);
    Check("set-up: the state was read", report.stateRead, 1);
    Check("set-up: the time-outs were set", report.timeoutsSet, 1);
    Check("set-up: the state was set", report.stateSet, 1);
    Check("set-up: the queues were sized", report.queuesSet, 1);
    Check("set-up: it reports the baud rate it found", report.found.baudRate, 19200);
    Check("set-up: it reports the stop bits it found", static_cast<int>(report.found.stopBits),
          static_cast<int>(platform::StopBits::kTwo));

    DCB now = {};
    now.DCBlength = sizeof now;
    GetCommState(handle, &now);
    Check("port: 9600 baud", now.BaudRate, CBR_9600);
    Check("port: 8 data bits", now.ByteSize, 8);
    Check("port: no parity", now.Parity, NOPARITY);
    Check("port: one stop bit", now.StopBits, ONESTOPBIT);
    Check("port: output held back by CTS", now.fOutxCtsFlow, TRUE);
    Check("port: XON/XOFF output off", now.fOutX, FALSE);
    Check("port: XON char kept", now.XonChar, 0x07);
    Check("port: XOFF char kept", now.XoffChar, 0x08);
    COMMTIMEOUTS set = {};
    GetCommTimeouts(handle, &set);
    Check("port: read interval", set.ReadIntervalTimeout, 0xFFFFFFFF);
    Check("port: read constant", set.ReadTotalTimeoutConstant, 2);
    Check("port: read multiplier", set.ReadTotalTimeoutMultiplier, 0);
}

// A line whose far end holds every byte back (output stopped, as by CTS
// low): a write is a success with nothing taken once its wait has run out,
// and closing the port does not wait for the line.
void CheckHeldLine(platform::PortHandle port) {
    const std::uint8_t bytes[16] = {'h', 'e', 'l', 'd'};
    std::uint32_t written = 1;
    platform::PortError error;
    std::uint64_t start = platform::MonotonicMs();
    const bool called =
        platform::WritePort(port, bytes, sizeof bytes, kHeldWriteWaitMs, &written, &error);
    const std::uint64_t took = platform::MonotonicMs() - start;
    CheckTrue("held: the write is a success of the call", called);
    Check("held: the line took none of the bytes", written, 0);
    Check("held: no fault", static_cast<int>(error.fault),
          static_cast<int>(platform::PortFault::kNone));
    CheckTrue("held: the write returned within its guard", took < kCallGuardMs);
    platform::ModemLines lines;
    CheckTrue("held: a pty reports no modem lines", !platform::ReadModemLines(port, &lines));
    start = platform::MonotonicMs();
    platform::ClosePort(port);
    CheckTrue("held: closing returned within its guard",
              platform::MonotonicMs() - start < kCallGuardMs);
}

// A far end that hung up: a write and a read both find the port gone at
// once (Wine reads such a pty as nothing), and a new opening by the name,
// which leads nowhere now, finds no such port.
void CheckHungUpLine(const char* name, platform::PortHandle port) {
    const std::uint8_t byte = 'x';
    std::uint32_t done = 0;
    platform::PortError error;
    const std::uint64_t start = platform::MonotonicMs();
    CheckTrue("hung up: the write fails",
              !platform::WritePort(port, &byte, 1, kHeldWriteWaitMs, &done, &error));
    Check("hung up: the write finds the port gone", static_cast<int>(error.fault),
          static_cast<int>(platform::PortFault::kGone));
    std::uint8_t got = 0;
    CheckTrue("hung up: the read fails", !platform::ReadPortByte(port, &got, &done, &error));
    Check("hung up: the read finds the port gone", static_cast<int>(error.fault),
          static_cast<int>(platform::PortFault::kGone));
    const platform::LineSetUpReport report =
        platform::SetUpSynthesizerLine(port, kReadTimeouts, kQueueSizes);
    CheckTrue("hung up: a set-up reads no state", !report.stateRead);
    platform::ClosePort(port);
    CheckTrue("hung up: every call returned within its guard",
              platform::MonotonicMs() - start < kCallGuardMs);
    const platform::PortHandle again = platform::OpenPort(name, &error);
    CheckTrue("vanished: the name opens no port", again == platform::kInvalidPort);
    Check("vanished: no such port", static_cast<int>(error.fault),
          static_cast<int>(platform::PortFault::kNoSuchPort));
    if (again != platform::kInvalidPort) platform::ClosePort(again);
}

platform::PortHandle OpenChecked(const char* name, const char* what) {
    platform::PortError error;
    const platform::PortHandle port = platform::OpenPort(name, &error);
    CheckTrue(what, port != platform::kInvalidPort);
    return port;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: line_mode_check.exe PORT\n");
        return 2;
    }
    CheckModeOnTheRecord();
    const char* name = argv[1];
    platform::PortHandle port = OpenChecked(name, "the port opens");
    if (port != platform::kInvalidPort) {
        CheckSetUpOnThePort(port);
        if (RunnerGoesOn("set-up") && RunnerGoesOn("held")) CheckHeldLine(port);
        port = OpenChecked(name, "the port opens again");
        if (port != platform::kInvalidPort) {
            platform::SetUpSynthesizerLine(port, kReadTimeouts, kQueueSizes);
        }
    }
    if (port != platform::kInvalidPort && RunnerGoesOn("hung-up")) {
        CheckHungUpLine(name, port);
    }
    std::printf("status: %s\n", failures == 0 ? "pass" : "FAIL");
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

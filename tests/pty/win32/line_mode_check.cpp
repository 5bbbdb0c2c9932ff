// The Win32 port backend's own job, checked where it runs: the synthesizer's
// whole binary line mode on a DCB record (software flow control, DSR
// handshake, byte replacement and stripping all off, since the device's
// index bytes include XON and XOFF), what the mode does not name kept, and
// SetUpSynthesizerLine doing the same on a real port (a COM port mapped to a
// pty under Wine).
//
//   line_mode_check.exe PORT
//
// Prints one line per check and a status line; exit code 0 when all passed.
#include <windows.h>

#include <cstdio>

#include "platform/serial_port.h"
#include "platform/win32/synthesizer_line_win32.h"

namespace {

int failures = 0;

void Check(const char* what, long long got, long long want) {
    const bool ok = got == want;
    if (!ok) ++failures;
    std::printf("%s %s", ok ? "ok  " : "FAIL", what);
    if (!ok) std::printf(": got %lld, want %lld", got, want);
    std::printf("\n");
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
    nivora::platform::ApplySynthesizerMode(dcb);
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

// On the port: settings another program left are replaced where the
// synthesizer needs it and kept elsewhere (the fields a pty can store).
void CheckSetUpOnThePort(const char* name) {
    nivora::platform::PortError error;
    const nivora::platform::PortHandle port = nivora::platform::OpenPort(name, &error);
    Check("the port opens", port != nivora::platform::kInvalidPort, 1);
    if (port == nivora::platform::kInvalidPort) return;
    const HANDLE handle = reinterpret_cast<HANDLE>(port);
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

    const nivora::platform::ReadTimeouts timeouts = {0xFFFFFFFF, 0, 2};
    const nivora::platform::LineSetUpReport report =
        nivora::platform::SetUpSynthesizerLine(port, timeouts, {1024, 256});
    Check("set-up: the state was read", report.stateRead, 1);
    Check("set-up: the time-outs were set", report.timeoutsSet, 1);
    Check("set-up: the state was set", report.stateSet, 1);
    Check("set-up: the queues were sized", report.queuesSet, 1);
    Check("set-up: it reports the baud rate it found", report.found.baudRate, 19200);
    Check("set-up: it reports the stop bits it found", static_cast<int>(report.found.stopBits),
          static_cast<int>(nivora::platform::StopBits::kTwo));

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
    nivora::platform::ClosePort(port);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: line_mode_check.exe PORT\n");
        return 2;
    }
    CheckModeOnTheRecord();
    CheckSetUpOnThePort(argv[1]);
    std::printf("status: %s\n", failures == 0 ? "pass" : "FAIL");
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

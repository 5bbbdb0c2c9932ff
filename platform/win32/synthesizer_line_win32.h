// The synthesizer's line mode as a whole Win32 DCB record. The device's
// index bytes include XON (17) and XOFF (19), so the line is binary in both
// directions: no software flow control, no DSR handshake, no byte replaced
// or stripped, no abort on a line error. CTS holds output back; DTR and RTS
// stay off. What the mode does not touch (the XON/XOFF limits and
// characters, the EOF and event characters) goes back to the port as it
// reported it.
#pragma once

#include <windows.h>

namespace nivora::platform {

constexpr DWORD kSynthesizerBaudRate = CBR_9600;
constexpr BYTE kSynthesizerDataBits = 8;

inline void ApplySynthesizerMode(DCB& dcb) {
    dcb.BaudRate = kSynthesizerBaudRate;
    dcb.ByteSize = kSynthesizerDataBits;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
}

// The record to start from when the port will not say how it is set: every
// field the mode leaves alone gets the value Windows gives a fresh port, so
// nothing stale or zero (an XON character equal to the XOFF character, say,
// which SetCommState refuses) goes to the port.
inline DCB FreshPortRecord() {
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.EofChar = 0x1A;
    return dcb;
}

}  // namespace nivora::platform

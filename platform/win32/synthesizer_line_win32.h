// The synthesizer's line mode as a change to the Win32 DCB record. Only the
// fields the synthesizer needs are changed; every other field goes back to
// the port exactly as GetCommState reported it.
#pragma once

#include <windows.h>

namespace nivora::platform {

constexpr DWORD kSynthesizerBaudRate = CBR_9600;
constexpr BYTE kSynthesizerDataBits = 8;

// 9600 baud, 8 data bits, no parity, one stop bit, binary, output held back
// by CTS, DTR and RTS off; no null stripping, no abort on error.
inline void ApplySynthesizerMode(DCB& dcb) {
    dcb.BaudRate = kSynthesizerBaudRate;
    dcb.ByteSize = kSynthesizerDataBits;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
}

}  // namespace nivora::platform

// The serial-port seam: the only way the link and the driver reach the port.
// One backend is linked in: Win32 (the DLL), POSIX termios (the native
// library) or the scripted fake (tests). None of them is chosen by #ifdef in
// the code that uses this header.
#pragma once

#include <cstdint>

namespace nivora::platform {

// An open port as the backend knows it; kInvalidPort when opening failed.
using PortHandle = std::intptr_t;
constexpr PortHandle kInvalidPort = -1;

// Time-outs in milliseconds, field for field the Win32 COMMTIMEOUTS record.
struct PortTimeouts {
    std::uint32_t readIntervalTimeout;
    std::uint32_t readTotalTimeoutMultiplier;
    std::uint32_t readTotalTimeoutConstant;
    std::uint32_t writeTotalTimeoutMultiplier;
    std::uint32_t writeTotalTimeoutConstant;
};

// Line settings, field for field (and bit for bit) the Win32 DCB record, so
// that fields the driver does not set go back to the port as it reported them.
struct LineSettings {
    std::uint32_t dcbLength;
    std::uint32_t baudRate;
    std::uint32_t fBinary : 1;
    std::uint32_t fParity : 1;
    std::uint32_t fOutxCtsFlow : 1;
    std::uint32_t fOutxDsrFlow : 1;
    std::uint32_t fDtrControl : 2;
    std::uint32_t fDsrSensitivity : 1;
    std::uint32_t fTXContinueOnXoff : 1;
    std::uint32_t fOutX : 1;
    std::uint32_t fInX : 1;
    std::uint32_t fErrorChar : 1;
    std::uint32_t fNull : 1;
    std::uint32_t fRtsControl : 2;
    std::uint32_t fAbortOnError : 1;
    std::uint32_t fDummy2 : 17;
    std::uint16_t wReserved;
    std::uint16_t xonLim;
    std::uint16_t xoffLim;
    std::uint8_t byteSize;
    std::uint8_t parity;
    std::uint8_t stopBits;
    char xonChar;
    char xoffChar;
    char errorChar;
    char eofChar;
    char evtChar;
    std::uint16_t wReserved1;
};
static_assert(sizeof(LineSettings) == 28, "LineSettings must mirror the DCB record");

constexpr std::uint8_t kNoParity = 0;
constexpr std::uint8_t kOneStopBit = 0;
constexpr std::uint32_t kDtrControlDisable = 0;
constexpr std::uint32_t kRtsControlDisable = 0;

// Purge flags, with the values of PURGE_TXABORT, PURGE_RXABORT, PURGE_TXCLEAR
// and PURGE_RXCLEAR.
constexpr std::uint32_t kPurgeTxAbort = 0x01;
constexpr std::uint32_t kPurgeRxAbort = 0x02;
constexpr std::uint32_t kPurgeTxClear = 0x04;
constexpr std::uint32_t kPurgeRxClear = 0x08;

// Opens the named port for reading and writing, exclusively, without
// overlapped I/O. Returns kInvalidPort when the port cannot be opened.
PortHandle OpenPort(const char* name);

// Fills `settings` with the port's present line settings. False on failure.
bool GetLineSettings(PortHandle port, LineSettings* settings);

// Applies line settings / time-outs / queue sizes. False on failure.
bool SetLineSettings(PortHandle port, const LineSettings* settings);
bool SetTimeouts(PortHandle port, const PortTimeouts* timeouts);
bool SetQueueSizes(PortHandle port, std::uint32_t inputBytes, std::uint32_t outputBytes);

// Writes `count` bytes; `*written` is set to 0 first, then to the bytes the
// port took. Returns false when the call itself failed. A short count after
// the write time-out is a success of the call with a smaller `*written`.
bool WritePort(PortHandle port, const std::uint8_t* bytes, std::uint32_t count,
               std::uint32_t* written);

// Reads at most one byte within the read time-out; `*received` is set to 0
// first, then to 1 when a byte arrived. Returns false when the call failed.
bool ReadPortByte(PortHandle port, std::uint8_t* byte, std::uint32_t* received);

// Clears the port's error state so that later calls can succeed.
void ClearPortErrors(PortHandle port);

// Aborts and discards queued output and/or unread input, by kPurge* flags.
void PurgePort(PortHandle port, std::uint32_t flags);

void ClosePort(PortHandle port);

// Blocks the calling thread for about `milliseconds`.
void Pause(std::uint32_t milliseconds);

}  // namespace nivora::platform

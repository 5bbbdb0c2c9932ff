// The port seam over the Win32 serial communications services. Every call
// is synchronous: the port is opened without overlapped I/O.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "platform/serial_port.h"
#include "platform/win32/synthesizer_line_win32.h"

namespace nivora::platform {

namespace {

HANDLE ToHandle(PortHandle port) { return reinterpret_cast<HANDLE>(port); }

// The port's line settings as last read and changed. It lives as long as the
// library, so a GetCommState that fails leaves the record of the opening
// before it (or zeros) to be changed and set, never stack garbage.
DCB portSettings;

Parity ToParity(BYTE parity) {
    switch (parity) {
        case ODDPARITY: return Parity::kOdd;
        case EVENPARITY: return Parity::kEven;
        case MARKPARITY: return Parity::kMark;
        case SPACEPARITY: return Parity::kSpace;
        default: return Parity::kNone;
    }
}

StopBits ToStopBits(BYTE stopBits) {
    switch (stopBits) {
        case ONE5STOPBITS: return StopBits::kOneAndHalf;
        case TWOSTOPBITS: return StopBits::kTwo;
        default: return StopBits::kOne;
    }
}

// Windows opens "COM1" to "COM9" by their plain names only; "COM10" and
// above, and many USB and virtual ports, need the device namespace prefix,
// which serves every port. A name given with a prefix of its own is kept.
constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr std::size_t kDevicePrefixLength = sizeof kDevicePrefix - 1;
constexpr std::size_t kDeviceNameSize = 64;

bool HasPrefix(const char* name) { return name[0] == '\\' && name[1] == '\\'; }

void InDeviceNamespace(const char* name, char (&deviceName)[kDeviceNameSize]) {
    std::snprintf(deviceName, sizeof deviceName, "%s%s", HasPrefix(name) ? "" : kDevicePrefix,
                  name);
}

// "NUL", in any case, with or without the device namespace prefix.
bool IsNullDevice(const char* name) {
    if (std::strncmp(name, kDevicePrefix, kDevicePrefixLength) == 0) name += kDevicePrefixLength;
    return LowerAscii(name[0]) == 'n' && LowerAscii(name[1]) == 'u' && LowerAscii(name[2]) == 'l' &&
           name[3] == '\0';
}

LineDescription Describe(const DCB& dcb) {
    LineDescription line;
    line.baudRate = dcb.BaudRate;
    line.dataBits = dcb.ByteSize;
    line.parity = ToParity(dcb.Parity);
    line.stopBits = ToStopBits(dcb.StopBits);
    line.ctsFlow = dcb.fOutxCtsFlow != 0;
    return line;
}

}  // namespace

// CreateFileA: INVALID_HANDLE_VALUE on failure. Share mode 0 keeps the port
// to ourselves while we hold it. CreateFileA opens a disk file or the null
// device as readily as a port, and the reset sequence would then overwrite
// the start of a file the user mistyped for a port: only a character device
// other than NUL is kept (every serial port, USB adapter and virtual COM
// port is one); GetFileType answers FILE_TYPE_CHAR for those.
PortHandle OpenPort(const char* name) {
    if (IsNullDevice(name)) return kInvalidPort;
    char deviceName[kDeviceNameSize];
    InDeviceNamespace(name, deviceName);
    HANDLE handle = CreateFileA(deviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return kInvalidPort;
    if (GetFileType(handle) != FILE_TYPE_CHAR) {
        static_cast<void>(CloseHandle(handle));
        return kInvalidPort;
    }
    return reinterpret_cast<PortHandle>(handle);
}

// In the order the services expect: read the state, set the time-outs, set
// the changed state, size the queues. Each returns nonzero on success.
LineSetUpReport SetUpSynthesizerLine(PortHandle port, const PortTimeouts& timeouts,
                                     const QueueSizes& queues) {
    const HANDLE handle = ToHandle(port);
    LineSetUpReport report;
    portSettings.DCBlength = sizeof portSettings;
    report.stateRead = GetCommState(handle, &portSettings) != 0;
    report.found = Describe(portSettings);
    ApplySynthesizerMode(portSettings);
    report.timeoutsSet = SetTimeouts(port, timeouts);
    report.stateSet = SetCommState(handle, &portSettings) != 0;
    report.queuesSet = SetupComm(handle, queues.input, queues.output) != 0;
    return report;
}

// SetCommTimeouts: nonzero on success.
bool SetTimeouts(PortHandle port, const PortTimeouts& timeouts) {
    COMMTIMEOUTS record;
    record.ReadIntervalTimeout = timeouts.readIntervalTimeout;
    record.ReadTotalTimeoutMultiplier = timeouts.readTotalTimeoutMultiplier;
    record.ReadTotalTimeoutConstant = timeouts.readTotalTimeoutConstant;
    record.WriteTotalTimeoutMultiplier = timeouts.writeTotalTimeoutMultiplier;
    record.WriteTotalTimeoutConstant = timeouts.writeTotalTimeoutConstant;
    return SetCommTimeouts(ToHandle(port), &record) != 0;
}

// WriteFile: nonzero when the call succeeded; the count may still be short
// when the write time-out ran out.
bool WritePort(PortHandle port, const std::uint8_t* bytes, std::uint32_t count,
               std::uint32_t* written) {
    DWORD done = 0;
    const BOOL ok = WriteFile(ToHandle(port), bytes, count, &done, nullptr);
    *written = done;
    return ok != 0;
}

// ReadFile: nonzero with 0 bytes when nothing arrived within the time-out.
bool ReadPortByte(PortHandle port, std::uint8_t* byte, std::uint32_t* received) {
    DWORD done = 0;
    const BOOL ok = ReadFile(ToHandle(port), byte, 1, &done, nullptr);
    *received = done;
    return ok != 0;
}

// GetCommModemStatus: nonzero on success; a port without modem lines fails.
bool ReadModemLines(PortHandle port, ModemLines* lines) {
    DWORD status = 0;
    if (GetCommModemStatus(ToHandle(port), &status) == 0) return false;
    lines->cts = (status & MS_CTS_ON) != 0;
    lines->dsr = (status & MS_DSR_ON) != 0;
    return true;
}

void ClearPortErrors(PortHandle port) {
    DWORD errors = 0;
    COMSTAT status;
    static_cast<void>(ClearCommError(ToHandle(port), &errors, &status));
}

void PurgePort(PortHandle port, std::uint32_t flags) {
    static_cast<void>(PurgeComm(ToHandle(port), flags));
}

void ClosePort(PortHandle port) { static_cast<void>(CloseHandle(ToHandle(port))); }

void Pause(std::uint32_t milliseconds) { Sleep(milliseconds); }

// GetTickCount64: milliseconds since the system started, never wrapping.
std::uint64_t MonotonicMs() { return GetTickCount64(); }

}  // namespace nivora::platform

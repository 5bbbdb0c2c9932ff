// The port seam over the Win32 serial communications services. Every call
// is synchronous: the port is opened without overlapped I/O.
#include <windows.h>

#include <cstring>

#include "platform/serial_port.h"

namespace nivora::platform {

static_assert(sizeof(DCB) == sizeof(LineSettings), "LineSettings must mirror DCB");
static_assert(sizeof(COMMTIMEOUTS) == sizeof(PortTimeouts),
              "PortTimeouts must mirror COMMTIMEOUTS");

namespace {

HANDLE ToHandle(PortHandle port) { return reinterpret_cast<HANDLE>(port); }

}  // namespace

// CreateFileA: INVALID_HANDLE_VALUE on failure. Share mode 0 keeps the port
// to ourselves while we hold it.
PortHandle OpenPort(const char* name) {
    HANDLE handle =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return kInvalidPort;
    return reinterpret_cast<PortHandle>(handle);
}

// GetCommState / SetCommState: nonzero on success. The record is passed
// through bit for bit, so fields the driver does not change go back as read.
bool GetLineSettings(PortHandle port, LineSettings* settings) {
    DCB dcb;
    std::memcpy(&dcb, settings, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    const BOOL ok = GetCommState(ToHandle(port), &dcb);
    std::memcpy(settings, &dcb, sizeof dcb);
    return ok != 0;
}

bool SetLineSettings(PortHandle port, const LineSettings* settings) {
    DCB dcb;
    std::memcpy(&dcb, settings, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    return SetCommState(ToHandle(port), &dcb) != 0;
}

bool SetTimeouts(PortHandle port, const PortTimeouts* timeouts) {
    COMMTIMEOUTS record;
    record.ReadIntervalTimeout = timeouts->readIntervalTimeout;
    record.ReadTotalTimeoutMultiplier = timeouts->readTotalTimeoutMultiplier;
    record.ReadTotalTimeoutConstant = timeouts->readTotalTimeoutConstant;
    record.WriteTotalTimeoutMultiplier = timeouts->writeTotalTimeoutMultiplier;
    record.WriteTotalTimeoutConstant = timeouts->writeTotalTimeoutConstant;
    return SetCommTimeouts(ToHandle(port), &record) != 0;
}

bool SetQueueSizes(PortHandle port, std::uint32_t inputBytes, std::uint32_t outputBytes) {
    return SetupComm(ToHandle(port), inputBytes, outputBytes) != 0;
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

}  // namespace nivora::platform

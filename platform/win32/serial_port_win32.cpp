// The port seam over the Win32 serial communications services. Every call
// is synchronous: the port is opened without overlapped I/O.
//
// What Wine 8 answers on a COM port mapped to a pseudo-terminal, measured,
// decides several things here (each at the call it concerns):
// - a live pty: GetCommModemStatus fails with ERROR_NOT_SUPPORTED (no modem
//   lines), ClearCommError succeeds with cbOutQue always 0;
// - a line held full (a far end that stopped reading, or output stopped by
//   tcflow TCOOFF): WriteFile succeeds with a short count (0) once its wait
//   has run out; ClearCommError still says 0 queued, and a purge frees a
//   full line but not a stopped one;
// - a far end that hung up (the master closed, the slave gone with it):
//   WriteFile, ClearCommError, GetCommModemStatus and GetCommState fail at
//   once with ERROR_NOT_READY; ReadFile succeeds with 0 bytes after 17 to
//   30 ms; PurgeComm and CloseHandle succeed;
// - a COM port whose link leads nowhere (the pty vanished): CreateFileA
//   succeeds, but the handle has no device: GetFileType answers
//   FILE_TYPE_UNKNOWN with ERROR_INVALID_FUNCTION, as every later call does.
//
// Divisions: names and errors; the seam's calls.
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
// library; when GetCommState fails it starts from a fresh record, never from
// an earlier port's.
DCB portSettings;

// The write wait the port's time-outs now give, so that a write that asks
// for the same wait as the last one costs no SetCommTimeouts.
struct WriteWait {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ReadTimeouts read{};
    DWORD waitMs = 0;
    bool known = false;
};
WriteWait writeWait;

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

LineDescription Describe(const DCB& dcb) {
    LineDescription line;
    line.baudRate = dcb.BaudRate;
    line.dataBits = dcb.ByteSize;
    line.parity = ToParity(dcb.Parity);
    line.stopBits = ToStopBits(dcb.StopBits);
    line.ctsFlow = dcb.fOutxCtsFlow != 0;
    line.softwareFlow = dcb.fOutX != 0 || dcb.fInX != 0;
    return line;
}

// ---- names and errors --------------------------------------------------------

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

// What a CreateFileA that failed means to the user. A port another program
// holds answers ERROR_ACCESS_DENIED: serial ports are opened exclusively.
PortFault OpenFault(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_UNIT:
        case ERROR_NOT_READY: return PortFault::kNoSuchPort;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:  // Wine, for a line another program holds exclusively
            return PortFault::kInUse;
        case ERROR_FILENAME_EXCED_RANGE: return PortFault::kNameTooLong;
        default: return PortFault::kTransient;
    }
}

// A read or write that failed because the port is gone: a USB adapter
// pulled out, a device the system took away, a line that hung up (Wine
// answers ERROR_NOT_READY for a pty whose far end closed). Anything else may
// pass when tried again.
PortFault IoFault(DWORD code) {
    switch (code) {
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_REMOVED:
        case ERROR_GEN_FAILURE:
        case ERROR_ACCESS_DENIED:
        case ERROR_OPERATION_ABORTED:
        case ERROR_INVALID_HANDLE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_IO_DEVICE:
        case ERROR_BAD_UNIT:
        case ERROR_NOT_READY:
        case ERROR_FILE_NOT_FOUND: return PortFault::kGone;
        default: return PortFault::kTransient;
    }
}

PortError LastError(PortFault (*classify)(DWORD)) {
    const DWORD code = GetLastError();  // the failed call's own code
    return PortError{classify(code), static_cast<std::int32_t>(code)};
}

// ClearCommError: nonzero on success, the error mask and the queues' fill
// in its outputs.
bool ReadCommStatus(HANDLE handle, COMSTAT* status) {
    DWORD errors = 0;
    return ClearCommError(handle, &errors, status) != 0;
}

// Whether a port that read nothing is still there. Under Wine a pty whose
// far end hung up reads as nothing, never as an error, so only the next
// write would find it gone; ClearCommError fails on such a port at once,
// with ERROR_NOT_READY, and succeeds on every live one. A failure it may
// pass (anything IoFault does not take for gone) says nothing.
bool StillThere(HANDLE handle, PortError* error) {
    COMSTAT status;
    if (ReadCommStatus(handle, &status)) return true;
    const PortError found = LastError(IoFault);
    if (found.fault != PortFault::kGone) return true;
    *error = found;
    return false;
}

// SetCommTimeouts: nonzero on success. A write wait of 0 would mean no
// time-out at all to Windows; the shortest wait it has is 1 ms.
bool SetPortTimeouts(HANDLE handle, const ReadTimeouts& read, DWORD writeWaitMs) {
    COMMTIMEOUTS record;
    record.ReadIntervalTimeout = read.readIntervalTimeout;
    record.ReadTotalTimeoutMultiplier = read.readTotalTimeoutMultiplier;
    record.ReadTotalTimeoutConstant = read.readTotalTimeoutConstant;
    record.WriteTotalTimeoutMultiplier = 0;
    record.WriteTotalTimeoutConstant = writeWaitMs == 0 ? 1 : writeWaitMs;
    const bool set = SetCommTimeouts(handle, &record) != 0;
    writeWait = WriteWait{handle, read, writeWaitMs, set};
    return set;
}

// The read time-outs a change of the write wait keeps: those the set-up
// gave this port, else the port's own (GetCommTimeouts: nonzero on
// success), else reads that return at once, never reads that wait for ever.
ReadTimeouts ReadTimeoutsOf(HANDLE handle) {
    if (writeWait.handle == handle) return writeWait.read;
    COMMTIMEOUTS now;
    if (GetCommTimeouts(handle, &now) == 0) return ReadTimeouts{kReturnAtOnce, 0, 0};
    return ReadTimeouts{now.ReadIntervalTimeout, now.ReadTotalTimeoutMultiplier,
                        now.ReadTotalTimeoutConstant};
}

// GetFileType: FILE_TYPE_CHAR for every serial port, USB adapter and virtual
// COM port; FILE_TYPE_UNKNOWN with GetLastError set when the handle leads to
// no device at all (Wine opens a COM port whose link leads nowhere, and every
// later call on that handle fails); a disk file or a pipe is something else.
PortError CheckIsCharacterDevice(HANDLE handle) {
    SetLastError(NO_ERROR);
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR) return PortError{};
    const DWORD code = GetLastError();
    if (type == FILE_TYPE_UNKNOWN && code != NO_ERROR) {
        return PortError{PortFault::kNoSuchPort, static_cast<std::int32_t>(code)};
    }
    return PortError{PortFault::kNotASerialPort, 0};
}

}  // namespace

// ---- the seam's calls --------------------------------------------------------

// CreateFileA: INVALID_HANDLE_VALUE on failure, GetLastError why. Share mode
// 0 keeps the port to ourselves while we hold it (Wine does not enforce it).
// CreateFileA opens a disk file or the null device as readily as a port, and
// the reset sequence would then overwrite the start of a file the user
// mistyped for a port: only a character device other than NUL is kept.
PortHandle OpenPort(const char* name, PortError* error) {
    *error = PortError{};
    if (IsNullDevice(name)) {
        *error = PortError{PortFault::kNotASerialPort, 0};
        return kInvalidPort;
    }
    char deviceName[kDeviceNameSize];
    InDeviceNamespace(name, deviceName);
    HANDLE handle = CreateFileA(deviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = LastError(OpenFault);
        return kInvalidPort;
    }
    *error = CheckIsCharacterDevice(handle);
    if (error->fault != PortFault::kNone) {
        static_cast<void>(CloseHandle(handle));  // nonzero on success; nothing to do if not
        return kInvalidPort;
    }
    return reinterpret_cast<PortHandle>(handle);
}

// In the order the services expect: read the state, set the time-outs, set
// the changed state, size the queues. GetCommState, SetCommState and
// SetupComm return nonzero on success (SetupComm is a stub under Wine).
LineSetUpReport SetUpSynthesizerLine(PortHandle port, const ReadTimeouts& timeouts,
                                     const QueueSizes& queues) {
    const HANDLE handle = ToHandle(port);
    LineSetUpReport report;
    portSettings.DCBlength = sizeof portSettings;
    report.stateRead = GetCommState(handle, &portSettings) != 0;
    if (report.stateRead) {
        report.found = Describe(portSettings);
    } else {
        portSettings = FreshPortRecord();
    }
    ApplySynthesizerMode(portSettings);
    report.timeoutsSet = SetPortTimeouts(handle, timeouts, 0);
    report.stateSet = SetCommState(handle, &portSettings) != 0;
    report.queuesSet = SetupComm(handle, queues.input, queues.output) != 0;
    return report;
}

// WriteFile: nonzero when the call succeeded, zero with GetLastError when it
// failed. A line that held the bytes back until the write time-out ran out
// is a success with a short count (Wine: 0 bytes after the wait, on a pty
// kept full or stopped by TCOOFF); a far end that hung up fails at once.
bool WritePort(PortHandle port, const std::uint8_t* bytes, std::uint32_t count,
               std::uint32_t waitMs, std::uint32_t* written, PortError* error) {
    *error = PortError{};
    const HANDLE handle = ToHandle(port);
    if (!writeWait.known || writeWait.handle != handle || writeWait.waitMs != waitMs) {
        static_cast<void>(SetPortTimeouts(handle, ReadTimeoutsOf(handle), waitMs));
    }
    DWORD done = 0;
    const BOOL ok = WriteFile(handle, bytes, count, &done, nullptr);
    *written = done;
    if (ok == 0) *error = LastError(IoFault);
    return ok != 0;
}

// ReadFile: nonzero with 0 bytes when nothing arrived within the time-out,
// zero with GetLastError when the call failed. After a read that got
// nothing, StillThere tells a port that went away (which Wine reads as
// nothing) from a quiet line.
bool ReadPortByte(PortHandle port, std::uint8_t* byte, std::uint32_t* received, PortError* error) {
    *error = PortError{};
    const HANDLE handle = ToHandle(port);
    DWORD done = 0;
    const BOOL ok = ReadFile(handle, byte, 1, &done, nullptr);
    *received = done;
    if (ok == 0) {
        *error = LastError(IoFault);
        return false;
    }
    return done > 0 || StillThere(handle, error);
}

// GetCommModemStatus: nonzero on success; it fails on a port without modem
// lines (Wine: ERROR_NOT_SUPPORTED on a pty) and on one that went away.
bool ReadModemLines(PortHandle port, ModemLines* lines) {
    DWORD status = 0;
    if (GetCommModemStatus(ToHandle(port), &status) == 0) return false;
    lines->cts = (status & MS_CTS_ON) != 0;
    lines->dsr = (status & MS_DSR_ON) != 0;
    return true;
}

// COMSTAT's cbOutQue. A pty under Wine always says 0, even while its line
// holds every byte back, which the writer allows for.
bool ReadOutputQueue(PortHandle port, std::uint32_t* queued) {
    COMSTAT status = {};
    if (!ReadCommStatus(ToHandle(port), &status)) return false;
    *queued = status.cbOutQue;
    return true;
}

void ClearPortErrors(PortHandle port) {
    COMSTAT status;
    static_cast<void>(ReadCommStatus(ToHandle(port), &status));
}

// PurgeComm: nonzero on success (Wine: tcflush, which frees a pty kept
// full but does not restart one stopped by TCOOFF; Wine answers success on
// a pty that hung up, which the next write finds gone).
bool PurgePort(PortHandle port, std::uint32_t flags, PortError* error) {
    if (PurgeComm(ToHandle(port), flags) != 0) return true;
    *error = LastError(IoFault);
    return false;
}

// The output queue gets kCloseDrainMs to empty (the cancel of a stop just
// before); what the line still holds then is discarded. A port that cannot
// count its queue (a pty under Wine says 0) is closed as it is: a purge
// there would throw away what its far end has not read yet. CloseHandle
// (nonzero on success) returns at once under Wine whatever the pty holds.
// GetTickCount64: milliseconds, in steps of the system's tick.
void ClosePort(PortHandle port) {
    const HANDLE handle = ToHandle(port);
    const ULONGLONG giveUpAt = GetTickCount64() + kCloseDrainMs;
    std::uint32_t queued = 0;
    while (ReadOutputQueue(port, &queued) && queued > 0 && GetTickCount64() < giveUpAt) Sleep(1);
    if (queued > 0) static_cast<void>(PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR));
    if (writeWait.handle == handle) writeWait = WriteWait{};
    static_cast<void>(CloseHandle(handle));
}

// FormatMessageA: the length of the system's text for the code, 0 when it
// has none; the text is given without its line end.
void DescribeOsError(std::int32_t osCode, char* text, std::size_t size) {
    if (size == 0) return;
    text[0] = '\0';
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(osCode), 0, text, static_cast<DWORD>(size), nullptr);
    std::size_t end = length < size ? length : size - 1;
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ')) {
        --end;
    }
    text[end] = '\0';
    if (end == 0) std::snprintf(text, size, "system error %ld", static_cast<long>(osCode));
}

// Windows gives serial ports to no group a user could join.
bool PortOwnerGroup(const char*, char*, std::size_t) { return false; }

// Sleep: at least about `milliseconds`, in steps of the system's tick.
void Pause(std::uint32_t milliseconds) { Sleep(milliseconds); }

// GetTickCount64: milliseconds since the system started, never wrapping.
std::uint64_t MonotonicMs() { return GetTickCount64(); }

}  // namespace nivora::platform

// Opening, letting go, losing and opening again the port, and the words for
// why a port would not open.
//
// Divisions: what the log and the user are told; opening; the operations.
#include "link/port_life.h"

#include <cstdio>
#include <cstring>

#include "common/wire_notation.h"
#include "diagnostics/log.h"
#include "link/lasting_commands.h"
#include "link/line_writer.h"
#include "link/link_state.h"
#include "platform/port_name.h"

namespace nivora::link_internal {

namespace {

// The read time-outs: a read takes a waiting byte at once and otherwise
// waits 2 ms, so the host can poll often. Writes are given their waits by
// the writer.
constexpr std::uint32_t kReadWaitMs = 2;
constexpr platform::ReadTimeouts kReadTimeouts = {platform::kReturnAtOnce, 0, kReadWaitMs};
constexpr platform::QueueSizes kQueueSizes = {1024, 256};

constexpr std::uint32_t kDiscardOutput = platform::kPurgeTxAbort | platform::kPurgeTxClear;

// The line as the set-up leaves it (platform/serial_port.h), for the log.
constexpr char kLineAsSetUp[] =
    "9600 baud, 8 data bits, no parity, 1 stop bit, binary, no XON/XOFF, CTS flow on, DTR off, "
    "RTS off";

std::uint64_t Now() { return platform::MonotonicMs(); }

// ---- what the log and the user are told ----------------------------------------

const char* OkOrFailed(bool ok) { return ok ? "ok" : "FAILED"; }
const char* OnOrOff(bool on) { return on ? "on" : "off"; }

const char* ParityName(platform::Parity parity) {
    switch (parity) {
        case platform::Parity::kNone: return "no";
        case platform::Parity::kOdd: return "odd";
        case platform::Parity::kEven: return "even";
        case platform::Parity::kMark: return "mark";
        case platform::Parity::kSpace: return "space";
    }
    return "unknown";
}

const char* StopBitsName(platform::StopBits stopBits) {
    switch (stopBits) {
        case platform::StopBits::kOne: return "1 stop bit";
        case platform::StopBits::kOneAndHalf: return "1.5 stop bits";
        case platform::StopBits::kTwo: return "2 stop bits";
    }
    return "unknown";
}

void RecordLineSetUp(const platform::LineSetUpReport& report) {
    const platform::LineDescription& found = report.found;
    if (report.stateRead) {
        diagnostics::Record(
            "line as found: %lu baud, %u data bits, %s parity, %s, CTS flow %s, XON/XOFF %s",
            static_cast<unsigned long>(found.baudRate), static_cast<unsigned>(found.dataBits),
            ParityName(found.parity), StopBitsName(found.stopBits), OnOrOff(found.ctsFlow),
            OnOrOff(found.softwareFlow));
    }
    diagnostics::Record(
        "line set to %s; state read %s, time-outs set %s, line set %s, queues sized %s",
        kLineAsSetUp, OkOrFailed(report.stateRead), OkOrFailed(report.timeoutsSet),
        OkOrFailed(report.stateSet), OkOrFailed(report.queuesSet));
}

// What the user can do about a port that would not open, then the system's
// own words for it.
void DescribeOpenProblem(const char* name, const platform::PortError& error) {
    char* text = link.openProblem;
    const std::size_t size = sizeof link.openProblem;
    char group[64];
    switch (error.fault) {
        case platform::PortFault::kNoSuchPort: std::snprintf(text, size, "no such device"); break;
        case platform::PortFault::kAccessDenied:
            if (platform::PortOwnerGroup(name, group, sizeof group)) {
                std::snprintf(text, size,
                              "permission denied: add yourself to the group %s, which owns the "
                              "port, then log out and in again",
                              group);
            } else {
                std::snprintf(text, size, "permission denied");
            }
            break;
        case platform::PortFault::kInUse:
            std::snprintf(text, size, "in use by another program");
            break;
        case platform::PortFault::kNotASerialPort:
            std::snprintf(text, size, "not a serial port");
            break;
        case platform::PortFault::kNameTooLong:
            std::snprintf(text, size, "the name is too long for a port");
            break;
        case platform::PortFault::kNone:
        case platform::PortFault::kTransient:
        case platform::PortFault::kGone: std::snprintf(text, size, "it would not open"); break;
    }
    if (error.osCode == 0) return;
    char words[96];
    platform::DescribeOsError(error.osCode, words, sizeof words);
    const std::size_t length = std::strlen(text);
    std::snprintf(text + length, size - length, " (%s, code %ld)", words,
                  static_cast<long>(error.osCode));
}

// ---- opening ---------------------------------------------------------------

// Opens link.portName and sets its line up; the writer starts afresh.
bool OpenNamedPort() {
    platform::PortError error;
    link.portHandle = platform::OpenPort(link.portName, &error);
    if (link.portHandle == platform::kInvalidPort) {
        DescribeOpenProblem(link.portName, error);
        return false;
    }
    link.openProblem[0] = '\0';
    diagnostics::RecordJoined("port \"", link.portName, "\" opened");
    link.portTimeouts = kReadTimeouts;
    RecordLineSetUp(platform::SetUpSynthesizerLine(link.portHandle, kReadTimeouts, kQueueSizes));
    link.portOpen = 1;
    StartWriter();
    return true;
}

// Closes the port. While the device does not take bytes, what is queued for
// it is discarded first: it would only go out long after, or never. A line
// that answers keeps its last bytes (the cancel of a stop right before a
// Close): the backend gives them a moment to drain.
void ClosePortNow(bool discardOutput) {
    if (link.portOpen == 0) return;
    platform::PortError error;  // closed all the same
    if (discardOutput)
        static_cast<void>(platform::PurgePort(link.portHandle, kDiscardOutput, &error));
    platform::ClosePort(link.portHandle);
    link.portOpen = 0;
}

// After the port came back: the commands that set the device up go out
// before anything else the line has not taken yet.
void OweLastingCommands() {
    std::uint8_t commands[kLastingCommandsBytes];
    const std::uint32_t length = WriteLastingCommands(link.lastingCommands, commands);
    if (length == 0) return;
    OweSettingsBeforePending(commands, length);
    char notation[kLastingCommandsBytes * kWireNotationCharsPerByte + 1];
    RenderWireNotation(commands, length, notation, sizeof notation);
    diagnostics::Record("its lasting settings go out again first: %s", notation);
}

}  // namespace

// ---- the operations ----------------------------------------------------------

bool OpenPortByName(const char* hostText) {
    LetPortGo();
    const platform::PortNameFit fit = platform::TakePortName(hostText, link.portName);
    if (fit == platform::PortNameFit::kCut) {
        diagnostics::Record("port name longer than %lu characters: only \"%s\" is opened",
                            static_cast<unsigned long>(platform::LongestPortName()), link.portName);
    }
    if (fit == platform::PortNameFit::kTooLong) {
        DescribeOpenProblem(link.portName, {platform::PortFault::kNameTooLong, 0});
        diagnostics::Record("port name of more than %lu characters cannot be opened",
                            static_cast<unsigned long>(platform::LongestPortName()));
        return false;
    }
    if (!OpenNamedPort()) {
        diagnostics::Record("port \"%s\" cannot be opened: %s", link.portName, link.openProblem);
        return false;
    }
    return true;
}

void LetPortGo() {
    const bool deviceTakesBytes = WriterTrustsDevice();
    if (link.portOpen != 0) StopWriter();
    ClosePortNow(!deviceTakesBytes);
    if (link.portLost != 0) {
        diagnostics::Record("the lost port \"%s\" is given up after %lu ms", link.portName,
                            static_cast<unsigned long>(Now() - link.lostSinceMs));
    }
    link.portLost = 0;
}

void PortWentAway(const platform::PortError& error) {
    char words[96] = "the far end hung up";
    if (error.osCode != 0) platform::DescribeOsError(error.osCode, words, sizeof words);
    diagnostics::Record(
        "port \"%s\" went away (%s): it is let go and opened again by its name "
        "about once a second",
        link.portName, words);
    StopWriter();
    ClosePortNow(false);
    link.portLost = 1;
    link.lostSinceMs = Now();
    link.nextReopenMs = link.lostSinceMs;
    link.openProblem[0] = '\0';
}

void ReopenWhenDue() {
    if (link.portLost == 0) return;
    const std::uint64_t now = Now();
    if (now < link.nextReopenMs) return;
    link.nextReopenMs = now + kReopenIntervalMs;
    char before[kOpenProblemSize];
    std::memcpy(before, link.openProblem, sizeof before);
    if (!OpenNamedPort()) {
        // A line each time the reason changes, not each second.
        if (std::strcmp(before, link.openProblem) != 0) {
            diagnostics::Record("port \"%s\" not back yet: %s", link.portName, link.openProblem);
        }
        return;
    }
    link.portLost = 0;
    diagnostics::Record("port \"%s\" is back, %lu ms after it went away", link.portName,
                        static_cast<unsigned long>(now - link.lostSinceMs));
    OweLastingCommands();
}

}  // namespace nivora::link_internal

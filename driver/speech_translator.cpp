// Speak: turns the host's text into the bytes the synthesizer is sent. Plain
// bytes pass, a newline ends a packet, control-A commands are checked,
// de-duplicated and sent on in their shortest form.
#include <cstring>

#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "link/link.h"

namespace nivora {

namespace {

constexpr std::uint8_t kNewline = 0x0A;

// Letters sent even when they repeat the last value: an index mark must
// never be dropped, since the host waits for each one to come back; speed
// commands are always passed on too.
constexpr std::uint8_t kSpeedLetter = 's';

int DigitValue(std::uint8_t byte) { return byte - '0'; }
std::size_t LetterEntry(std::uint8_t letter) {
    return static_cast<std::size_t>((letter | 0x20) - 'a');  // 'A' and 'a' share an entry
}

// What the bytes after a control-A turned out to be.
enum class CommandScan {
    kUnfinished,  // the text ends inside the command
    kMalformed,   // not a command; its bytes are dropped
    kComplete,
};

struct Command {
    CommandScan scan = CommandScan::kUnfinished;
    std::size_t end = 0;  // position after the command's last byte
    int value = 0;
    std::uint8_t letter = 0;
};

// Reads the command whose control-A stands at `start`: one or two digits and
// a letter. A command whose letter is the last byte of the text is complete.
Command ScanCommand(const std::uint8_t* text, std::size_t length, std::size_t start) {
    Command command;
    const std::size_t first = start + 1;
    if (first >= length) return command;
    if (!IsDigitByte(text[first])) {
        command.scan = CommandScan::kMalformed;  // the byte after the control-A goes too
        command.end = first + 1;
        return command;
    }
    command.value = DigitValue(text[first]);
    std::size_t last = first + 1;
    if (last >= length) return command;
    if (IsDigitByte(text[last])) {
        command.value = command.value * 10 + DigitValue(text[last]);
        ++last;
        if (last >= length) return command;
    }
    command.end = last + 1;
    if (!IsLetterByte(text[last])) {
        command.scan = CommandScan::kMalformed;
        return command;
    }
    command.letter = text[last];
    command.scan = CommandScan::kComplete;
    return command;
}

// A repeat of the last value sent for its letter tells the synthesizer
// nothing new and is dropped, except for the exempt lower-case letters.
bool IsRedundant(const Command& command) {
    if (command.letter == kIndexLetter || command.letter == kSpeedLetter) return false;
    return lastCommandValue[LetterEntry(command.letter)] == command.value;
}

// Sends the command in canonical form (no leading zero) and closes the packet
// with it, so the synthesizer applies it right after the text before it.
void SendCommand(const Command& command) {
    lastCommandValue[LetterEntry(command.letter)] = command.value;
    SendByte(kCommandStart);
    if (command.value >= 10) SendByte('0' + command.value / 10);
    SendByte('0' + command.value % 10);
    SendByte(command.letter);
    SendByte(kPacketEnd);
}

}  // namespace

std::int32_t SerialSynthDriver::Speak(const char* hostText) {
    // No text at all is nothing to say: not even the closing terminator goes
    // out, so the device is not made to speak an empty packet.
    if (hostText == nullptr) return 0;
    const auto* text = reinterpret_cast<const std::uint8_t*>(hostText);
    // A text that starts with the cancel byte is a request to be silent.
    if (text[0] == kCancelByte) {
        SendByte(kCancelByte);
        return 0;
    }

    const std::size_t length = std::strlen(hostText);
    std::size_t i = 0;
    while (i < length) {
        if (text[i] != kCommandStart) {
            SendByte(text[i] == kNewline ? kPacketEnd : text[i]);
            ++i;
            continue;
        }
        const Command command = ScanCommand(text, length, i);
        if (command.scan == CommandScan::kUnfinished) break;
        if (command.scan == CommandScan::kComplete && !IsRedundant(command)) SendCommand(command);
        i = command.end;
    }
    SendByte(kPacketEnd);
    return 0;
}

}  // namespace nivora

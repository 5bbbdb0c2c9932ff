// PacketDecoder: turns the bytes the driver writes into packets of text and
// commands, and cancels. It knows nothing of time, speech or the pty, so the
// protocol can be tested byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

// One piece of a packet, in the order it arrived.
struct Segment {
    enum class Kind {
        Text,       // plain text to speak
        Command,    // control-A, one or two digits, a letter
        Reset,      // control-A '@'
        Malformed,  // a control-A sequence that did not finish as a command
    };
    Kind kind = Kind::Text;
    std::string text;  // Text: the text; Malformed: the bytes as received
    char letter = 0;   // Command only
    int value = 0;     // Command only, 0..99

    static Segment makeText(std::string text);
    static Segment makeCommand(char letter, int value);
    static Segment makeReset();
    static Segment makeMalformed(std::string bytes);
    bool operator==(const Segment& other) const;
};

struct Packet {
    std::string raw;  // every byte before the terminator, for the trace
    std::vector<Segment> segments;
};

struct DecoderEvent {
    enum class Kind { PacketEnd, Cancel };
    Kind kind = Kind::PacketEnd;
    Packet packet;                 // PacketEnd only
    std::size_t droppedBytes = 0;  // Cancel only: bytes of the unfinished packet thrown away
};

class PacketDecoder {
public:
    // Takes bytes as they came off the line; returns the packets they completed
    // and the cancels they held, in order. Bytes of an unfinished packet are kept
    // for the next call.
    std::vector<DecoderEvent> feed(const std::uint8_t* bytes, std::size_t count);
    std::vector<DecoderEvent> feed(const std::string& bytes);

    // Bytes held for the packet being collected.
    std::size_t pendingBytes() const { return packet_.raw.size(); }

private:
    enum class State { Text, AfterCommandStart, InDigits };

    void takeByte(std::uint8_t byte, std::vector<DecoderEvent>& out);
    void takeTextByte(std::uint8_t byte);
    void takeCommandByte(std::uint8_t byte);
    void finishText();
    void finishMalformed();
    void beginCommand();
    DecoderEvent finishPacket();
    DecoderEvent cancel();

    State state_ = State::Text;
    Packet packet_;
    std::string text_;          // text gathered since the last command
    std::string commandBytes_;  // the command as received so far, control-A included
    int value_ = 0;
};

}  // namespace emulator

// PacketDecoder: turns the bytes the driver writes into packets of text and
// commands, and cancels. It knows nothing of time, speech or the pty, so the
// protocol can be tested byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nivora::emulator {

// One piece of a packet, in the order it arrived.
struct Segment {
    enum class Kind {
        kText,       // plain text to speak
        kCommand,    // control-A, one or two digits, a letter
        kReset,      // control-A '@'
        kMalformed,  // a control-A sequence that did not finish as a command
    };
    Kind kind = Kind::kText;
    std::string text;  // Text: the text; Malformed: the bytes as received
    char letter = 0;   // Command only
    int value = 0;     // Command only, 0..99

    static Segment MakeText(std::string text);
    static Segment MakeCommand(char letter, int value);
    static Segment MakeReset();
    static Segment MakeMalformed(std::string bytes);
    bool operator==(const Segment& other) const;
};

struct Packet {
    std::string raw;  // every byte before the terminator, for the trace
    std::vector<Segment> segments;
};

struct DecoderEvent {
    enum class Kind { kPacketEnd, kCancel };
    Kind kind = Kind::kPacketEnd;
    Packet packet;                 // PacketEnd only
    std::size_t droppedBytes = 0;  // Cancel only: bytes of the unfinished packet thrown away
};

class PacketDecoder {
public:
    // Takes bytes as they came off the line; returns the packets they completed
    // and the cancels they held, in order. Bytes of an unfinished packet are kept
    // for the next call.
    std::vector<DecoderEvent> Feed(const std::uint8_t* bytes, std::size_t count);
    std::vector<DecoderEvent> Feed(const std::string& bytes);

    // Bytes held for the packet being collected.
    std::size_t PendingBytes() const { return packet_.raw.size(); }

private:
    enum class State { kText, kAfterCommandStart, kInDigits };

    void TakeByte(std::uint8_t byte, std::vector<DecoderEvent>& out);
    void TakeTextByte(std::uint8_t byte);
    void TakeCommandByte(std::uint8_t byte);
    void FinishText();
    void FinishMalformed();
    void BeginCommand();
    DecoderEvent FinishPacket();
    DecoderEvent Cancel();

    State state_ = State::kText;
    Packet packet_;
    std::string text_;          // text gathered since the last command
    std::string commandBytes_;  // the command as received so far, control-A included
    int value_ = 0;
};

}  // namespace nivora::emulator

#include "decoder.h"

#include <utility>

#include "protocol.h"

namespace nivora::emulator {

Segment Segment::MakeText(std::string text) {
    Segment s;
    s.kind = Kind::kText;
    s.text = std::move(text);
    return s;
}

Segment Segment::MakeCommand(char letter, int value) {
    Segment s;
    s.kind = Kind::kCommand;
    s.letter = letter;
    s.value = value;
    return s;
}

Segment Segment::MakeReset() {
    Segment s;
    s.kind = Kind::kReset;
    return s;
}

Segment Segment::MakeMalformed(std::string bytes) {
    Segment s;
    s.kind = Kind::kMalformed;
    s.text = std::move(bytes);
    return s;
}

bool Segment::operator==(const Segment& other) const {
    return kind == other.kind && text == other.text && letter == other.letter &&
           value == other.value;
}

std::vector<DecoderEvent> PacketDecoder::Feed(const std::uint8_t* bytes, std::size_t count) {
    std::vector<DecoderEvent> out;
    for (std::size_t i = 0; i < count; ++i) TakeByte(bytes[i], out);
    return out;
}

std::vector<DecoderEvent> PacketDecoder::Feed(const std::string& bytes) {
    return Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void PacketDecoder::TakeByte(std::uint8_t byte, std::vector<DecoderEvent>& out) {
    // The cancel byte is never part of a packet: the device acts on it at once.
    if (byte == kCancelByte) {
        out.push_back(Cancel());
        return;
    }
    if (byte == kPacketEnd) {
        out.push_back(FinishPacket());
        return;
    }
    packet_.raw.push_back(static_cast<char>(byte));
    if (state_ == State::kText)
        TakeTextByte(byte);
    else
        TakeCommandByte(byte);
    // A driver that never sends a terminator must not grow the buffer without end.
    if (packet_.raw.size() >= kMaxPacketBytes) out.push_back(FinishPacket());
}

void PacketDecoder::TakeTextByte(std::uint8_t byte) {
    if (byte == kCommandStart)
        BeginCommand();
    else
        text_.push_back(static_cast<char>(byte));
}

void PacketDecoder::TakeCommandByte(std::uint8_t byte) {
    // A new control-A abandons the unfinished command and starts the next one.
    if (byte == kCommandStart) {
        FinishMalformed();
        BeginCommand();
        return;
    }
    commandBytes_.push_back(static_cast<char>(byte));
    const std::size_t digits = commandBytes_.size() - 2;  // control-A and this byte
    if (state_ == State::kAfterCommandStart && byte == kResetLetter) {
        packet_.segments.push_back(Segment::MakeReset());
    } else if (IsDigitByte(byte) && digits < kMostCommandDigits) {
        value_ = value_ * 10 + (byte - '0');
        state_ = State::kInDigits;
        return;
    } else if (state_ == State::kInDigits && IsLetterByte(byte)) {
        packet_.segments.push_back(Segment::MakeCommand(static_cast<char>(byte), value_));
    } else {
        // No digit after control-A, a third digit, or no letter after the digits:
        // the whole sequence, offending byte included, is shown as received.
        packet_.segments.push_back(Segment::MakeMalformed(commandBytes_));
    }
    commandBytes_.clear();
    state_ = State::kText;
}

void PacketDecoder::BeginCommand() {
    FinishText();
    commandBytes_.assign(1, static_cast<char>(kCommandStart));
    value_ = 0;
    state_ = State::kAfterCommandStart;
}

void PacketDecoder::FinishText() {
    if (text_.empty()) return;
    packet_.segments.push_back(Segment::MakeText(std::move(text_)));
    text_.clear();
}

void PacketDecoder::FinishMalformed() {
    packet_.segments.push_back(Segment::MakeMalformed(std::move(commandBytes_)));
    commandBytes_.clear();
    state_ = State::kText;
}

DecoderEvent PacketDecoder::FinishPacket() {
    if (state_ != State::kText) FinishMalformed();  // the packet ended inside a command
    FinishText();
    DecoderEvent event;
    event.kind = DecoderEvent::Kind::kPacketEnd;
    event.packet = std::move(packet_);
    packet_ = Packet{};
    return event;
}

DecoderEvent PacketDecoder::Cancel() {
    DecoderEvent event;
    event.kind = DecoderEvent::Kind::kCancel;
    event.droppedBytes = packet_.raw.size();
    packet_ = Packet{};
    text_.clear();
    commandBytes_.clear();
    state_ = State::kText;
    return event;
}

}  // namespace nivora::emulator

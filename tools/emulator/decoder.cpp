#include "decoder.h"

#include <utility>

#include "protocol.h"

namespace emulator {
namespace {

bool isDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Only ASCII letters name a command; the device does not know any locale.
bool isLetter(std::uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

}  // namespace

Segment Segment::makeText(std::string text) {
    Segment s;
    s.kind = Kind::Text;
    s.text = std::move(text);
    return s;
}

Segment Segment::makeCommand(char letter, int value) {
    Segment s;
    s.kind = Kind::Command;
    s.letter = letter;
    s.value = value;
    return s;
}

Segment Segment::makeReset() {
    Segment s;
    s.kind = Kind::Reset;
    return s;
}

Segment Segment::makeMalformed(std::string bytes) {
    Segment s;
    s.kind = Kind::Malformed;
    s.text = std::move(bytes);
    return s;
}

bool Segment::operator==(const Segment& other) const {
    return kind == other.kind && text == other.text && letter == other.letter &&
           value == other.value;
}

std::vector<DecoderEvent> PacketDecoder::feed(const std::uint8_t* bytes, std::size_t count) {
    std::vector<DecoderEvent> out;
    for (std::size_t i = 0; i < count; ++i) takeByte(bytes[i], out);
    return out;
}

std::vector<DecoderEvent> PacketDecoder::feed(const std::string& bytes) {
    return feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void PacketDecoder::takeByte(std::uint8_t byte, std::vector<DecoderEvent>& out) {
    // The cancel byte is never part of a packet: the device acts on it at once.
    if (byte == kCancelByte) {
        out.push_back(cancel());
        return;
    }
    if (byte == kPacketEnd) {
        out.push_back(finishPacket());
        return;
    }
    packet_.raw.push_back(static_cast<char>(byte));
    if (state_ == State::Text)
        takeTextByte(byte);
    else
        takeCommandByte(byte);
    // A driver that never sends a terminator must not grow the buffer without end.
    if (packet_.raw.size() >= kMaxPacketBytes) out.push_back(finishPacket());
}

void PacketDecoder::takeTextByte(std::uint8_t byte) {
    if (byte == kCommandStart)
        beginCommand();
    else
        text_.push_back(static_cast<char>(byte));
}

void PacketDecoder::takeCommandByte(std::uint8_t byte) {
    // A new control-A abandons the unfinished command and starts the next one.
    if (byte == kCommandStart) {
        finishMalformed();
        beginCommand();
        return;
    }
    commandBytes_.push_back(static_cast<char>(byte));
    const std::size_t digits = commandBytes_.size() - 2;  // control-A and this byte
    if (state_ == State::AfterCommandStart && byte == kResetLetter) {
        packet_.segments.push_back(Segment::makeReset());
    } else if (isDigit(byte) && digits < kMaxCommandDigits) {
        value_ = value_ * 10 + (byte - '0');
        state_ = State::InDigits;
        return;
    } else if (state_ == State::InDigits && isLetter(byte)) {
        packet_.segments.push_back(Segment::makeCommand(static_cast<char>(byte), value_));
    } else {
        // No digit after control-A, a third digit, or no letter after the digits:
        // the whole sequence, offending byte included, is shown as received.
        packet_.segments.push_back(Segment::makeMalformed(commandBytes_));
    }
    commandBytes_.clear();
    state_ = State::Text;
}

void PacketDecoder::beginCommand() {
    finishText();
    commandBytes_.assign(1, static_cast<char>(kCommandStart));
    value_ = 0;
    state_ = State::AfterCommandStart;
}

void PacketDecoder::finishText() {
    if (text_.empty()) return;
    packet_.segments.push_back(Segment::makeText(std::move(text_)));
    text_.clear();
}

void PacketDecoder::finishMalformed() {
    packet_.segments.push_back(Segment::makeMalformed(std::move(commandBytes_)));
    commandBytes_.clear();
    state_ = State::Text;
}

DecoderEvent PacketDecoder::finishPacket() {
    if (state_ != State::Text) finishMalformed();  // the packet ended inside a command
    finishText();
    DecoderEvent event;
    event.kind = DecoderEvent::Kind::PacketEnd;
    event.packet = std::move(packet_);
    packet_ = Packet{};
    return event;
}

DecoderEvent PacketDecoder::cancel() {
    DecoderEvent event;
    event.kind = DecoderEvent::Kind::Cancel;
    event.droppedBytes = packet_.raw.size();
    packet_ = Packet{};
    text_.clear();
    commandBytes_.clear();
    state_ = State::Text;
    return event;
}

}  // namespace emulator

#include "synthesizer.h"

#include <algorithm>
#include <utility>

#include "protocol.h"

namespace emulator {
namespace {

std::string packetText(const Packet& packet) {
    std::string text;
    for (const Segment& s : packet.segments)
        if (s.kind == Segment::Kind::Text) text += s.text;
    return text;
}

bool hasText(const Packet& packet) {
    return std::any_of(packet.segments.begin(), packet.segments.end(),
                       [](const Segment& s) { return s.kind == Segment::Kind::Text; });
}

}  // namespace

Synthesizer::Synthesizer(bool instant, EventSink onEvent, MarkWriter writeMark)
    : speech_(instant), onEvent_(std::move(onEvent)), writeMark_(std::move(writeMark)) {}

void Synthesizer::receive(const std::string& bytes, double nowMs) {
    receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), nowMs);
}

void Synthesizer::receive(const std::uint8_t* bytes, std::size_t count, double nowMs) {
    // Speech due before these bytes arrived plays first, so marks keep their order.
    advance(nowMs);
    for (const DecoderEvent& d : decoder_.feed(bytes, count)) {
        if (d.kind == DecoderEvent::Kind::Cancel) {
            const Dropped dropped = speech_.cancel(nowMs);
            Event e = makeEvent(EventKind::Cancel, nowMs);
            e.droppedPieces = dropped.pieces;
            e.droppedMarks = dropped.marks;
            emit(e);
        } else {
            takePacket(d.packet, nowMs);
        }
    }
    advance(nowMs);
}

void Synthesizer::advance(double nowMs) {
    for (const ReachedMark& mark : speech_.advance(nowMs)) {
        Event e = makeEvent(EventKind::Mark, nowMs);
        e.value = mark.number;
        e.delivered = writeMark_(static_cast<std::uint8_t>(mark.number));
        emit(e);
    }
}

// A packet is reported first as its text (when it has any), then piece by
// piece; a text-only packet or an empty one shows as the packet line alone.
void Synthesizer::takePacket(const Packet& packet, double nowMs) {
    if (hasText(packet) || packet.segments.empty())
        emit(makeEvent(EventKind::Packet, nowMs, packetText(packet)));
    std::vector<SpeechItem> items;
    for (const Segment& s : packet.segments) {
        switch (s.kind) {
            case Segment::Kind::Text: items.push_back({SpeechItem::Kind::Text, s.text, 0}); break;
            case Segment::Kind::Command: takeCommand(s, items, nowMs); break;
            case Segment::Kind::Reset: {
                // A full reset acts at once: what came before it in this packet goes too.
                items.clear();
                const Dropped dropped = speech_.reset(nowMs);
                Event e = makeEvent(EventKind::Reset, nowMs);
                e.droppedPieces = dropped.pieces;
                e.droppedMarks = dropped.marks;
                emit(e);
                break;
            }
            case Segment::Kind::Malformed:
                emit(makeEvent(EventKind::Malformed, nowMs, s.text));
                break;
        }
    }
    speech_.enqueue(items, nowMs);
}

void Synthesizer::takeCommand(const Segment& command, std::vector<SpeechItem>& items,
                              double nowMs) {
    switch (command.letter) {
        case kSpeedLetter:
            emitSetting(EventKind::Speed, command.value, kMaxSpeed, nowMs);
            items.push_back({SpeechItem::Kind::Speed, "", command.value});
            return;
        case kPitchLetter:
            emitSetting(EventKind::Pitch, command.value, kMaxPitch, nowMs);
            items.push_back({SpeechItem::Kind::Pitch, "", command.value});
            return;
        case kVolumeLetter:
            emitSetting(EventKind::Volume, command.value, kMaxVolume, nowMs);
            items.push_back({SpeechItem::Kind::Volume, "", command.value});
            return;
        case kVoiceLetter: {
            Event e = makeEvent(EventKind::Voice, nowMs);
            e.value = command.value;
            emit(e);
            items.push_back({SpeechItem::Kind::Voice, "", command.value});
            return;
        }
        case kIndexLetter: {
            Event e = makeEvent(EventKind::Index, nowMs);
            e.value = command.value;
            emit(e);
            items.push_back({SpeechItem::Kind::Mark, "", command.value});
            return;
        }
        default: {
            Event e = makeEvent(EventKind::Command, nowMs);
            e.letter = command.letter;
            e.value = command.value;
            emit(e);
            return;
        }
    }
}

void Synthesizer::emitSetting(EventKind kind, int value, int max, double nowMs) {
    Event e = makeEvent(kind, nowMs);
    e.value = std::min(value, max);
    if (value > max) e.requested = value;
    emit(e);
}

}  // namespace emulator

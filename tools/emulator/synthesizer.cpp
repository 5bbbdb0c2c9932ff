/*
 * Turns the driver's bytes into events, speech and returned mark bytes. Receive plays speech up to
 * the arrival time, feeds the bytes to the decoder and passes on each decoded packet or cancel. A
 * packet becomes events at once and a list of items for the speech model, which play later. Marks
 * leave through Advance, which asks the speech model which were reached and writes each one back.
 * Between calls the decoder and the speech queue keep what is unfinished, so one object must see
 * the whole stream in order.
 */
#include "synthesizer.h"

#include <algorithm>
#include <utility>

#include "protocol.h"

namespace nivora::emulator {
namespace {

std::string PacketText(const Packet& packet) {
    std::string text;
    for (const Segment& s : packet.segments)
        if (s.kind == Segment::Kind::kText) text += s.text;
    return text;
}

bool HasText(const Packet& packet) {
    return std::any_of(packet.segments.begin(), packet.segments.end(),
                       [](const Segment& s) { return s.kind == Segment::Kind::kText; });
}

}  // namespace

Synthesizer::Synthesizer(bool instant, EventSink onEvent, MarkWriter writeMark)
    : speech_(instant), onEvent_(std::move(onEvent)), writeMark_(std::move(writeMark)) {}

void Synthesizer::Receive(const std::string& bytes, double nowMs) {
    Receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), nowMs);
}

void Synthesizer::Receive(const std::uint8_t* bytes, std::size_t count, double nowMs) {
    // Speech due before these bytes arrived plays first, so marks keep their order.
    Advance(nowMs);
    // The bytes go to the decoder a group at a time, each group ending where
    // the decoder ends a packet or cancels, so that a group's Received event
    // comes before what the group meant.
    std::size_t groupStart = 0;
    for (std::size_t i = 0; i < count; ++i) {
        received_.push_back(static_cast<char>(bytes[i]));
        // A packet split over two calls keeps its first bytes in received_, which is cleared at a
        // group end and not at the end of a call, so the Received event shows the packet whole.
        // Reaching kMaxPacketBytes ends a group even without an end byte.
        const bool ends = bytes[i] == kPacketEnd || bytes[i] == kCancelByte ||
                          received_.size() >= kMaxPacketBytes;
        if (!ends) continue;
        if (reportReceived_) Emit(MakeEvent(EventKind::kReceived, nowMs, received_));
        received_.clear();
        TakeDecoderEvents(decoder_.Feed(bytes + groupStart, i + 1 - groupStart), nowMs);
        groupStart = i + 1;
    }
    // Bytes of an unfinished packet still go to the decoder now, while received_ keeps them for
    // the later report.
    if (groupStart < count) {
        TakeDecoderEvents(decoder_.Feed(bytes + groupStart, count - groupStart), nowMs);
    }
    // Speech is not advanced between groups, so when a packet and then a cancel arrive in one
    // call, the packet's marks are dropped unsent. What survives starts playing here.
    Advance(nowMs);
}

void Synthesizer::PowerOff(double nowMs) {
    speech_.Reset(nowMs);
    // A fresh decoder discards the partial packet. received_ has to go with it, or the next
    // Received event would begin with bytes from before the power went.
    decoder_ = PacketDecoder{};
    received_.clear();
}

void Synthesizer::TakeDecoderEvents(const std::vector<DecoderEvent>& events, double nowMs) {
    for (const DecoderEvent& d : events) {
        if (d.kind == DecoderEvent::Kind::kCancel) {
            const Dropped dropped = speech_.Cancel(nowMs);
            Event e = MakeEvent(EventKind::kCancel, nowMs);
            e.droppedPieces = dropped.pieces;
            e.droppedMarks = dropped.marks;
            Emit(e);
        } else {
            TakePacket(d.packet, nowMs);
        }
    }
}

void Synthesizer::Advance(double nowMs) {
    for (const ReachedMark& mark : speech_.Advance(nowMs)) {
        // The event carries the time of this call, not the mark's own atMs.
        Event e = MakeEvent(EventKind::kMark, nowMs);
        e.value = mark.number;
        e.delivered = writeMark_(static_cast<std::uint8_t>(mark.number));
        Emit(e);
    }
}

// A packet is reported first as its text (when it has any), then piece by
// piece; a text-only packet or an empty one shows as the packet line alone.
void Synthesizer::TakePacket(const Packet& packet, double nowMs) {
    if (HasText(packet) || packet.segments.empty())
        Emit(MakeEvent(EventKind::kPacket, nowMs, PacketText(packet)));
    std::vector<SpeechItem> items;
    for (const Segment& s : packet.segments) {
        switch (s.kind) {
            case Segment::Kind::kText: items.push_back({SpeechItem::Kind::kText, s.text, 0}); break;
            case Segment::Kind::kCommand: TakeCommand(s, items, nowMs); break;
            case Segment::Kind::kReset: {
                // A full reset acts at once: what came before it in this packet goes too.
                items.clear();
                const Dropped dropped = speech_.Reset(nowMs);
                Event e = MakeEvent(EventKind::kReset, nowMs);
                e.droppedPieces = dropped.pieces;
                e.droppedMarks = dropped.marks;
                Emit(e);
                break;
            }
            case Segment::Kind::kMalformed:
                Emit(MakeEvent(EventKind::kMalformed, nowMs, s.text));
                break;
        }
    }
    // Queued once the whole packet has been walked, so a reset in its middle spares the items that
    // follow it.
    speech_.Enqueue(items, nowMs);
}

void Synthesizer::TakeCommand(const Segment& command, std::vector<SpeechItem>& items,
                              double nowMs) {
    switch (command.letter) {
        case kSpeedLetter:
            EmitSetting(EventKind::kSpeed, command.value, kMaxSpeed, nowMs);
            items.push_back({SpeechItem::Kind::kSpeed, "", command.value});
            return;
        case kPitchLetter:
            EmitSetting(EventKind::kPitch, command.value, kMaxPitch, nowMs);
            items.push_back({SpeechItem::Kind::kPitch, "", command.value});
            return;
        case kVolumeLetter:
            EmitSetting(EventKind::kVolume, command.value, kMaxVolume, nowMs);
            items.push_back({SpeechItem::Kind::kVolume, "", command.value});
            return;
        case kVoiceLetter: {
            Event e = MakeEvent(EventKind::kVoice, nowMs);
            e.value = command.value;
            Emit(e);
            items.push_back({SpeechItem::Kind::kVoice, "", command.value});
            return;
        }
        case kIndexLetter: {
            Event e = MakeEvent(EventKind::kIndex, nowMs);
            e.value = command.value;
            Emit(e);
            items.push_back({SpeechItem::Kind::kMark, "", command.value});
            return;
        }
        // A letter without a case of its own is reported but queues nothing, so it does not affect
        // speech.
        default: {
            Event e = MakeEvent(EventKind::kCommand, nowMs);
            e.letter = command.letter;
            e.value = command.value;
            Emit(e);
            return;
        }
    }
}

void Synthesizer::EmitSetting(EventKind kind, int value, int max, double nowMs) {
    // Speed 12 against a maximum of 9 is reported as value 9, requested 12. The queued item
    // carries the raw 12, which SpeechModel::Apply clamps to the same 9.
    Event e = MakeEvent(kind, nowMs);
    e.value = std::min(value, max);
    if (value > max) e.requested = value;
    Emit(e);
}

}  // namespace nivora::emulator

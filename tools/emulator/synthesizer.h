// Synthesizer: the emulated device. It takes the bytes the driver writes,
// reports each thing it sees as an Event, speaks packets through the speech
// model and hands back an index mark's byte when speech reaches it. It knows
// nothing of the pty or the wall clock: the caller feeds bytes and time, and
// supplies where events and mark bytes go.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoder.h"
#include "event.h"
#include "speech_model.h"

namespace nivora::emulator {

class Synthesizer {
public:
    using EventSink = std::function<void(const Event&)>;
    // Writes one mark byte back to the driver; false when the line would not take it.
    using MarkWriter = std::function<bool(std::uint8_t)>;

    Synthesizer(bool instant, EventSink onEvent, MarkWriter writeMark);

    // From now on the bytes are reported as they came, too: a Received event
    // for each packet (its end included) and each cancel byte (with the bytes
    // of the packet it cut short), before what they meant.
    void ReportReceivedBytes() { reportReceived_ = true; }

    // Bytes as they came off the line at nowMs.
    void Receive(const std::uint8_t* bytes, std::size_t count, double nowMs);
    void Receive(const std::string& bytes, double nowMs);

    // The device switched off at nowMs: speech stops, the packet being
    // gathered and the queue are lost, and it comes back with the power-on
    // settings. Nothing is reported: the line's own event says why.
    void PowerOff(double nowMs);

    // Lets speech run up to nowMs, sending the marks it reaches.
    void Advance(double nowMs);

    // When Advance() next has something to do; empty while silent.
    std::optional<double> NextDeadlineMs() const { return speech_.NextDeadlineMs(); }

    const SpeechModel& Speech() const { return speech_; }

private:
    void TakeDecoderEvents(const std::vector<DecoderEvent>& events, double nowMs);
    void TakePacket(const Packet& packet, double nowMs);
    void TakeCommand(const Segment& command, std::vector<SpeechItem>& items, double nowMs);
    void EmitSetting(EventKind kind, int value, int max, double nowMs);
    void Emit(Event event) { onEvent_(event); }

    PacketDecoder decoder_;
    SpeechModel speech_;
    EventSink onEvent_;
    MarkWriter writeMark_;
    bool reportReceived_ = false;
    std::string received_;  // bytes since the last packet end or cancel byte
};

}  // namespace nivora::emulator

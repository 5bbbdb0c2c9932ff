// The session drawn over time as an SVG picture: what arrived (packets and
// commands), what was spoken and when (bars, cut short at a cancel), the marks
// sent back, each joined by a line to the index command it answers, and the
// cancels across every lane. Lag shows as long joining lines; a lost mark as an
// index command with no line.
#pragma once

#include <string>
#include <vector>

#include "event.h"
#include "speech_model.h"

namespace nivora::emulator {

std::string RenderTimeline(const std::vector<Event>& events,
                           const std::vector<Utterance>& utterances, double endMs);

// Text fit for XML character data and attribute values: markup characters as
// entities, control bytes and bytes past 0x7E (not valid XML or UTF-8) as \xNN.
std::string XmlEscape(const std::string& bytes);

}  // namespace nivora::emulator

// Divisions: scale (time to x), label packing (stacked rows so labels do not
// overlap), the lanes (received, speech, marks), the cancels, the time axis.
#include "timeline_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <sstream>

namespace nivora::emulator {
namespace {

constexpr double kLeftMargin = 90;
constexpr double kRightMargin = 40;
constexpr double kTopMargin = 30;
constexpr double kPreferredPxPerMs = 0.2;  // a second of speech is 200 px: its text fits
constexpr double kMinPlotWidth = 800;
constexpr double kMaxPlotWidth = 30000;
constexpr double kRowHeight = 16;
constexpr double kLaneGap = 14;
constexpr double kBarHeight = 20;
constexpr double kCharWidth = 6.6;  // average width of an 11 px sans-serif character
constexpr double kMinBarWidth = 2;
constexpr double kTickSpacingPx = 100;
constexpr double kMarkWidth = 34;  // a diamond and a two-digit number

std::string Fmt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Maps session time to pixels at one fixed rate for the whole drawing. The lanes and the axis all
// take x from here, which is what keeps them lined up.
class Scale {
public:
    // At least 1 ms, so the divisions below never meet a zero length, as with an empty session.
    explicit Scale(double endMs) : endMs_(std::max(endMs, 1.0)) {
        // Short sessions are stretched to the minimum width and very long ones squeezed to the
        // maximum. 1000 ms gives 0.8 px per ms and a plot of 800 px; 10000 ms keeps the preferred
        // 0.2 and gets 2000 px; 600000 ms falls to 0.05 and gets 30000 px.
        double px = std::max(kPreferredPxPerMs, kMinPlotWidth / endMs_);
        pxPerMs_ = std::min(px, kMaxPlotWidth / endMs_);
    }
    double X(double ms) const { return kLeftMargin + ms * pxPerMs_; }
    double Width(double ms) const { return ms * pxPerMs_; }
    double PlotWidth() const { return endMs_ * pxPerMs_; }
    double EndMs() const { return endMs_; }

private:
    double endMs_;
    double pxPerMs_;
};

// Places labels left to right in the first row where they do not run into the
// previous label, so a burst of commands at one moment stacks instead of overlapping.
class LabelRows {
public:
    // Returns the row for a label that starts at x, opening a new row when all are occupied there.
    // Labels 50 px wide at x 100, 100, 120 and 160 go to rows 0, 1, 2 and 0, since row 0 is free
    // again from 150. A row remembers just the end of its last label, so callers should place
    // labels in order of x.
    int Place(double x, double width) {
        for (std::size_t row = 0; row < rowEnds_.size(); ++row) {
            if (rowEnds_[row] <= x) {
                rowEnds_[row] = x + width;
                return static_cast<int>(row);
            }
        }
        rowEnds_.push_back(x + width);
        return static_cast<int>(rowEnds_.size() - 1);
    }
    // An empty lane still counts as one row, so it keeps its height and its name has a place.
    int Rows() const { return std::max<int>(1, static_cast<int>(rowEnds_.size())); }

private:
    std::vector<double> rowEnds_;
};

// An estimate from the average character width, plus 8 px for the offset from the tick and a gap
// before the next label. It is taken before XML escaping, so a quote counts as one character and
// not as the six of its entity.
double LabelWidth(const std::string& label) {
    return static_cast<double>(label.size()) * kCharWidth + 8;
}

// The label a received event carries in the top lane; empty for events drawn elsewhere.
std::string ReceivedLabel(const Event& e) {
    switch (e.kind) {
        case EventKind::kPacket: return "\"" + Printable(e.text) + "\"";
        case EventKind::kSpeed: return "speed " + std::to_string(e.value);
        case EventKind::kPitch: return "pitch " + std::to_string(e.value);
        case EventKind::kVolume: return "volume " + std::to_string(e.value);
        case EventKind::kVoice:
            return "voice " + std::to_string(e.value) + " " + VoiceName(e.value);
        case EventKind::kReset: return "reset";
        case EventKind::kCommand:
            return std::string("command ") + e.letter + " " + std::to_string(e.value);
        case EventKind::kIndex: return "index " + std::to_string(e.value);
        case EventKind::kMalformed: return "malformed \"" + Printable(e.text) + "\"";
        default: return "";
    }
}

const char* ReceivedColour(EventKind kind) {
    switch (kind) {
        case EventKind::kPacket: return "#1f4e99";
        case EventKind::kIndex: return "#2a8a3a";
        case EventKind::kMalformed: return "#c0392b";
        case EventKind::kReset: return "#8e44ad";
        default: return "#555555";
    }
}

// Text cut to what fits in width pixels, with an ellipsis when cut.
std::string FitText(const std::string& text, double width) {
    // The clamp matters for bars narrower than the 6 px of padding: a negative value must not be
    // converted to an unsigned size. A width of 50 leaves room for 6 characters, so "hello world"
    // becomes "hello~".
    const auto fits = static_cast<std::size_t>(std::max(0.0, (width - 6) / kCharWidth));
    if (text.size() <= fits) return text;
    // One character or none would say nothing, so the bar stays blank and its tooltip carries the
    // text.
    if (fits < 2) return "";
    return text.substr(0, fits - 1) + "~";
}

// The decimals depend on the tick step and not on the value, so all labels of one axis look alike.
// With a step of 0.2 the second tick reads 0.20.
std::string MsLabel(double ms, double step) {
    char buf[32];
    std::snprintf(buf, sizeof buf, step >= 1 ? "%.0f" : "%.2f", ms);
    return buf;
}

// Rounds up to 1, 2 or 5 times a power of ten, so ticks are never closer than asked. For 125 ms
// per tick the magnitude is 100; 100 is too small, so the step is 200. The floor of 0.001 keeps
// the logarithm away from zero.
double NiceTickMs(double msPerTick) {
    const double magnitude = std::pow(10.0, std::floor(std::log10(std::max(msPerTick, 0.001))));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (step * magnitude >= msPerTick) return step * magnitude;
    // The factor 10 above normally suffices; this covers rounding in the logarithm.
    return 10 * magnitude;
}

// Where an index command's tick ends in the top lane. DrawReceived records it and DrawMarks later
// starts the joining line there.
struct IndexLink {
    double receivedMs;
    double receivedY;
    int number;
};

// Draws one session from top to bottom; each lane method takes its top y and returns its bottom.
// It holds references to the events and utterances, so both must outlive it. Render is for one
// call per object, because DrawReceived adds to pendingIndexes_ and nothing empties it.
class TimelineWriter {
public:
    TimelineWriter(const std::vector<Event>& events, const std::vector<Utterance>& utterances,
                   double endMs)
        : events_(events), utterances_(utterances), scale_(endMs) {}

    std::string Render() {
        // The body is built first because the height in the svg element depends on how many label
        // rows the lanes needed.
        std::ostringstream body;
        double y = kTopMargin;
        const double receivedTop = y;
        // Has to come before DrawMarks, which reads the index positions gathered here.
        y = DrawReceived(body, y) + kLaneGap;
        const double speechTop = y;
        y = DrawSpeech(body, y) + kLaneGap;
        const double marksTop = y;
        y = DrawMarks(body, y) + kLaneGap;
        DrawLaneLabels(body, receivedTop, speechTop, marksTop);
        // Runs after the lanes because its dashed lines reach down to y, the bottom of the last
        // one. Starting 12 px above the top margin leaves room for the word "cancel" over the
        // first row of labels.
        DrawCancels(body, kTopMargin - 12, y);
        y = DrawAxis(body, y);

        std::ostringstream svg;
        const double width = kLeftMargin + scale_.PlotWidth() + kRightMargin;
        svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Fmt(width) << "\" height=\""
            << Fmt(y + 10) << "\" font-family=\"sans-serif\" font-size=\"11\">\n"
            << "<title>emulator session, " << Fmt(scale_.EndMs()) << " ms</title>\n"
            << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
            << body.str() << "</svg>\n";
        return svg.str();
    }

private:
    // Top lane: one tick per received event, labels stacked in rows.
    double DrawReceived(std::ostringstream& out, double top) {
        LabelRows rows;
        struct Placed {
            const Event* e;
            std::string label;
            int row;
        };
        std::vector<Placed> placed;
        for (const Event& e : events_) {
            std::string label = ReceivedLabel(e);
            // Marks and cancels have no label here; DrawMarks and DrawCancels draw them from the
            // same event list.
            if (label.empty()) continue;
            const int row = rows.Place(scale_.X(e.tMs), LabelWidth(label));
            placed.push_back({&e, std::move(label), row});
        }
        for (const Placed& p : placed) {
            const double x = scale_.X(p.e->tMs);
            const double y = top + p.row * kRowHeight;
            out << "<g><title>" << Fmt(p.e->tMs) << " ms: " << XmlEscape(p.label) << "</title>"
                << "<line x1=\"" << Fmt(x) << "\" y1=\"" << Fmt(y) << "\" x2=\"" << Fmt(x)
                << "\" y2=\"" << Fmt(y + kRowHeight - 2) << "\" stroke=\""
                << ReceivedColour(p.e->kind) << "\" stroke-width=\"2\"/>"
                << "<text x=\"" << Fmt(x + 3) << "\" y=\"" << Fmt(y + 11) << "\" fill=\""
                << ReceivedColour(p.e->kind) << "\">" << XmlEscape(p.label) << "</text></g>\n";
            // Saved in event order, the order in which DrawMarks walks the index events again, so
            // the two lists match by position.
            if (p.e->kind == EventKind::kIndex)
                pendingIndexes_.push_back({p.e->tMs, y + kRowHeight - 2, p.e->value});
        }
        return top + rows.Rows() * kRowHeight;
    }

    // Middle lane: a bar per spoken piece, its text inside; cut pieces in orange.
    double DrawSpeech(std::ostringstream& out, double top) {
        for (const Utterance& u : utterances_) {
            const double x = scale_.X(u.startMs);
            // A text spoken in no time, as in instant mode, or cut at its start would have a width
            // of zero; the minimum keeps it visible.
            const double w = std::max(scale_.Width(u.endMs - u.startMs), kMinBarWidth);
            const char* fill = u.cut ? "#f5b041" : "#aed6f1";
            const char* stroke = u.cut ? "#c0392b" : "#1f4e99";
            out << "<g><title>" << XmlEscape("\"" + Printable(u.text) + "\"") << " "
                << Fmt(u.startMs) << "-" << Fmt(u.endMs) << " ms, speed " << u.settings.speed
                << ", pitch " << u.settings.pitch << ", volume " << u.settings.volume << ", voice "
                << XmlEscape(VoiceName(u.settings.voice)) << (u.cut ? ", cut" : "") << "</title>"
                << "<rect x=\"" << Fmt(x) << "\" y=\"" << Fmt(top) << "\" width=\"" << Fmt(w)
                << "\" height=\"" << Fmt(kBarHeight) << "\" fill=\"" << fill << "\" stroke=\""
                << stroke << "\"/>"
                << "<text x=\"" << Fmt(x + 3) << "\" y=\"" << Fmt(top + 14) << "\">"
                << XmlEscape(FitText(Printable(u.text), w)) << "</text></g>\n";
        }
        return top + kBarHeight;
    }

    // Bottom lane: a diamond per mark sent, joined to the index command it answers.
    // Marks come back in order and a cancel drops every mark pending, so the
    // pending index commands pair with the marks first in, first out.
    double DrawMarks(std::ostringstream& out, double top) {
        LabelRows rows;
        std::deque<IndexLink> pending;
        std::size_t nextIndex = 0;
        for (const Event& e : events_) {
            // Takes the next saved position for this index event. With index 1, index 2, cancel,
            // index 3 and mark 3, the cancel crosses out the first two and empties the queue, so
            // mark 3 is joined to index 3.
            if (e.kind == EventKind::kIndex && nextIndex < pendingIndexes_.size()) {
                pending.push_back(pendingIndexes_[nextIndex++]);
            } else if (e.kind == EventKind::kCancel || e.kind == EventKind::kReset) {
                for (const IndexLink& lost : pending) DrawLostIndex(out, lost);
                pending.clear();
            } else if (e.kind == EventKind::kMark) {
                const double x = scale_.X(e.tMs);
                // y is the centre of the diamond, half a row below the row's top. The diamond
                // reaches 6 px to each side, so its label space begins at x - 6 and the joining
                // line ends at y - 6, its upper point.
                const double y = top + kRowHeight / 2 + rows.Place(x - 6, kMarkWidth) * kRowHeight;
                // A mark with no index command waiting is still drawn, just without a joining
                // line.
                if (!pending.empty()) {
                    DrawJoin(out, pending.front(), e.tMs, y - 6);
                    pending.pop_front();
                }
                DrawMark(out, e, y);
            }
        }
        return top + rows.Rows() * kRowHeight;
    }

    void DrawJoin(std::ostringstream& out, const IndexLink& from, double sentMs, double y) {
        out << "<line x1=\"" << Fmt(scale_.X(from.receivedMs)) << "\" y1=\"" << Fmt(from.receivedY)
            << "\" x2=\"" << Fmt(scale_.X(sentMs)) << "\" y2=\"" << Fmt(y)
            << "\" stroke=\"#2a8a3a\" stroke-opacity=\"0.5\"/>\n";
    }

    // Puts a red x beside the command's tick in the top lane, since a dropped index has no mark in
    // the bottom lane to show its fate.
    void DrawLostIndex(std::ostringstream& out, const IndexLink& lost) {
        const double x = scale_.X(lost.receivedMs);
        out << "<g><title>index " << lost.number
            << " dropped, its mark never sent</title><text x=\"" << Fmt(x - 10) << "\" y=\""
            << Fmt(lost.receivedY - 3) << "\" fill=\"#c0392b\" font-weight=\"bold\">x</text></g>\n";
    }

    void DrawMark(std::ostringstream& out, const Event& e, double y) {
        const double x = scale_.X(e.tMs);
        // A hollow diamond is a mark that speech reached but the mark writer reported as not
        // delivered.
        const char* fill = e.delivered ? "#2a8a3a" : "white";
        out << "<g><title>" << Fmt(e.tMs) << " ms: mark " << e.value
            << (e.delivered ? " sent" : " not delivered") << "</title>"
            << "<path d=\"M" << Fmt(x) << " " << Fmt(y - 6) << " l6 6 l-6 6 l-6 -6 z\" fill=\""
            << fill << "\" stroke=\"#2a8a3a\"/>"
            << "<text x=\"" << Fmt(x + 8) << "\" y=\"" << Fmt(y + 4) << "\">" << e.value
            << "</text></g>\n";
    }

    void DrawCancels(std::ostringstream& out, double top, double bottom) {
        for (const Event& e : events_) {
            // Resets are left out here, as they already have a label in the top lane.
            if (e.kind != EventKind::kCancel) continue;
            const double x = scale_.X(e.tMs);
            out << "<g><title>" << Fmt(e.tMs) << " ms: cancel, dropped " << e.droppedPieces
                << " pieces and " << e.droppedMarks << " marks</title>"
                << "<line x1=\"" << Fmt(x) << "\" y1=\"" << Fmt(top) << "\" x2=\"" << Fmt(x)
                << "\" y2=\"" << Fmt(bottom) << "\" stroke=\"#c0392b\" stroke-dasharray=\"4 3\"/>"
                << "<text x=\"" << Fmt(x + 3) << "\" y=\"" << Fmt(top + 8)
                << "\" fill=\"#c0392b\">cancel</text></g>\n";
        }
    }

    void DrawLaneLabels(std::ostringstream& out, double received, double speech, double marks) {
        // The offsets repeat the text baselines used inside the lanes: 11 for received labels, 14
        // for bar text, and 12 for marks, which is the 8 px to the row's centre plus the 4 px of
        // the number. Change them together.
        const std::pair<const char*, double> lanes[] = {
            {"received", received + 11}, {"spoken", speech + 14}, {"marks sent", marks + 12}};
        for (const auto& [name, y] : lanes)
            out << "<text x=\"6\" y=\"" << Fmt(y) << "\" font-weight=\"bold\">" << name
                << "</text>\n";
    }

    double DrawAxis(std::ostringstream& out, double top) {
        const double right = kLeftMargin + scale_.PlotWidth();
        out << "<line x1=\"" << Fmt(kLeftMargin) << "\" y1=\"" << Fmt(top) << "\" x2=\""
            << Fmt(right) << "\" y2=\"" << Fmt(top) << "\" stroke=\"black\"/>\n";
        const double pxPerMs = scale_.PlotWidth() / scale_.EndMs();
        // A session of 1000 ms has 0.8 px per ms, so 100 px cover 125 ms and the step becomes 200
        // ms, with ticks 160 px apart.
        const double step = NiceTickMs(kTickSpacingPx / pxPerMs);
        // The small tolerance keeps the last tick when repeated addition of a fractional step
        // lands just above the end.
        for (double ms = 0; ms <= scale_.EndMs() + 1e-9; ms += step) {
            const double x = scale_.X(ms);
            out << "<line x1=\"" << Fmt(x) << "\" y1=\"" << Fmt(top) << "\" x2=\"" << Fmt(x)
                << "\" y2=\"" << Fmt(top + 5) << "\" stroke=\"black\"/><text x=\"" << Fmt(x)
                << "\" y=\"" << Fmt(top + 17) << "\" text-anchor=\"middle\">" << MsLabel(ms, step)
                << " ms</text>\n";
        }
        return top + 20;
    }

    const std::vector<Event>& events_;
    const std::vector<Utterance>& utterances_;
    Scale scale_;
    std::vector<IndexLink> pendingIndexes_;
};

}  // namespace

std::string XmlEscape(const std::string& text) {
    std::string out;
    // The loop variable must be unsigned: with a signed char, bytes from 0x80 up would be
    // negative, pass the test for control characters and print as a sign-extended value of eight
    // hex digits.
    for (unsigned char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control characters are mostly forbidden in XML 1.0 even as entities, so they
                // appear as visible text, a newline as \x0a. Bytes outside ASCII are written one
                // by one, so the output is plain ASCII and valid under the declared UTF-8 whatever
                // came in.
                if (c < 0x20 || c >= 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string RenderTimeline(const std::vector<Event>& events,
                           const std::vector<Utterance>& utterances, double endMs) {
    // The writer lives only for this expression, so its references to the arguments hold. Nothing
    // is clipped to endMs: events or speech later than it would be drawn to the right of the axis,
    // so pass a time that covers them.
    return TimelineWriter(events, utterances, endMs).Render();
}

}  // namespace nivora::emulator

// Divisions: scale (time to x), label packing (stacked rows so labels do not
// overlap), the lanes (received, speech, marks), the cancels, the time axis.
#include "timeline_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <sstream>

namespace emulator {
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

std::string fmt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

class Scale {
public:
    explicit Scale(double endMs) : endMs_(std::max(endMs, 1.0)) {
        double px = std::max(kPreferredPxPerMs, kMinPlotWidth / endMs_);
        pxPerMs_ = std::min(px, kMaxPlotWidth / endMs_);
    }
    double x(double ms) const { return kLeftMargin + ms * pxPerMs_; }
    double width(double ms) const { return ms * pxPerMs_; }
    double plotWidth() const { return endMs_ * pxPerMs_; }
    double endMs() const { return endMs_; }

private:
    double endMs_;
    double pxPerMs_;
};

// Places labels left to right in the first row where they do not run into the
// previous label, so a burst of commands at one moment stacks instead of overlapping.
class LabelRows {
public:
    int place(double x, double width) {
        for (std::size_t row = 0; row < rowEnds_.size(); ++row) {
            if (rowEnds_[row] <= x) {
                rowEnds_[row] = x + width;
                return static_cast<int>(row);
            }
        }
        rowEnds_.push_back(x + width);
        return static_cast<int>(rowEnds_.size() - 1);
    }
    int rows() const { return std::max<int>(1, static_cast<int>(rowEnds_.size())); }

private:
    std::vector<double> rowEnds_;
};

double labelWidth(const std::string& label) {
    return static_cast<double>(label.size()) * kCharWidth + 8;
}

// The label a received event carries in the top lane; empty for events drawn elsewhere.
std::string receivedLabel(const Event& e) {
    switch (e.kind) {
        case EventKind::Packet: return "\"" + printable(e.text) + "\"";
        case EventKind::Speed: return "speed " + std::to_string(e.value);
        case EventKind::Pitch: return "pitch " + std::to_string(e.value);
        case EventKind::Volume: return "volume " + std::to_string(e.value);
        case EventKind::Voice: return "voice " + std::to_string(e.value) + " " + voiceName(e.value);
        case EventKind::Reset: return "reset";
        case EventKind::Command:
            return std::string("command ") + e.letter + " " + std::to_string(e.value);
        case EventKind::Index: return "index " + std::to_string(e.value);
        case EventKind::Malformed: return "malformed \"" + printable(e.text) + "\"";
        default: return "";
    }
}

const char* receivedColour(EventKind kind) {
    switch (kind) {
        case EventKind::Packet: return "#1f4e99";
        case EventKind::Index: return "#2a8a3a";
        case EventKind::Malformed: return "#c0392b";
        case EventKind::Reset: return "#8e44ad";
        default: return "#555555";
    }
}

// Text cut to what fits in width pixels, with an ellipsis when cut.
std::string fitText(const std::string& text, double width) {
    const auto fits = static_cast<std::size_t>(std::max(0.0, (width - 6) / kCharWidth));
    if (text.size() <= fits) return text;
    if (fits < 2) return "";
    return text.substr(0, fits - 1) + "~";
}

std::string msLabel(double ms, double step) {
    char buf[32];
    std::snprintf(buf, sizeof buf, step >= 1 ? "%.0f" : "%.2f", ms);
    return buf;
}

double niceTickMs(double msPerTick) {
    const double magnitude = std::pow(10.0, std::floor(std::log10(std::max(msPerTick, 0.001))));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (step * magnitude >= msPerTick) return step * magnitude;
    return 10 * magnitude;
}

struct IndexLink {
    double receivedMs;
    double receivedY;
    int number;
};

class TimelineWriter {
public:
    TimelineWriter(const std::vector<Event>& events, const std::vector<Utterance>& utterances,
                   double endMs)
        : events_(events), utterances_(utterances), scale_(endMs) {}

    std::string render() {
        std::ostringstream body;
        double y = kTopMargin;
        const double receivedTop = y;
        y = drawReceived(body, y) + kLaneGap;
        const double speechTop = y;
        y = drawSpeech(body, y) + kLaneGap;
        const double marksTop = y;
        y = drawMarks(body, y) + kLaneGap;
        drawLaneLabels(body, receivedTop, speechTop, marksTop);
        drawCancels(body, kTopMargin - 12, y);
        y = drawAxis(body, y);

        std::ostringstream svg;
        const double width = kLeftMargin + scale_.plotWidth() + kRightMargin;
        svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << fmt(width) << "\" height=\""
            << fmt(y + 10) << "\" font-family=\"sans-serif\" font-size=\"11\">\n"
            << "<title>emulator session, " << fmt(scale_.endMs()) << " ms</title>\n"
            << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
            << body.str() << "</svg>\n";
        return svg.str();
    }

private:
    // Top lane: one tick per received event, labels stacked in rows.
    double drawReceived(std::ostringstream& out, double top) {
        LabelRows rows;
        struct Placed {
            const Event* e;
            std::string label;
            int row;
        };
        std::vector<Placed> placed;
        for (const Event& e : events_) {
            std::string label = receivedLabel(e);
            if (label.empty()) continue;
            const int row = rows.place(scale_.x(e.tMs), labelWidth(label));
            placed.push_back({&e, std::move(label), row});
        }
        for (const Placed& p : placed) {
            const double x = scale_.x(p.e->tMs);
            const double y = top + p.row * kRowHeight;
            out << "<g><title>" << fmt(p.e->tMs) << " ms: " << xmlEscape(p.label) << "</title>"
                << "<line x1=\"" << fmt(x) << "\" y1=\"" << fmt(y) << "\" x2=\"" << fmt(x)
                << "\" y2=\"" << fmt(y + kRowHeight - 2) << "\" stroke=\""
                << receivedColour(p.e->kind) << "\" stroke-width=\"2\"/>"
                << "<text x=\"" << fmt(x + 3) << "\" y=\"" << fmt(y + 11) << "\" fill=\""
                << receivedColour(p.e->kind) << "\">" << xmlEscape(p.label) << "</text></g>\n";
            if (p.e->kind == EventKind::Index)
                pendingIndexes_.push_back({p.e->tMs, y + kRowHeight - 2, p.e->value});
        }
        return top + rows.rows() * kRowHeight;
    }

    // Middle lane: a bar per spoken piece, its text inside; cut pieces in orange.
    double drawSpeech(std::ostringstream& out, double top) {
        for (const Utterance& u : utterances_) {
            const double x = scale_.x(u.startMs);
            const double w = std::max(scale_.width(u.endMs - u.startMs), kMinBarWidth);
            const char* fill = u.cut ? "#f5b041" : "#aed6f1";
            const char* stroke = u.cut ? "#c0392b" : "#1f4e99";
            out << "<g><title>" << xmlEscape("\"" + printable(u.text) + "\"") << " "
                << fmt(u.startMs) << "-" << fmt(u.endMs) << " ms, speed " << u.settings.speed
                << ", pitch " << u.settings.pitch << ", volume " << u.settings.volume << ", voice "
                << xmlEscape(voiceName(u.settings.voice)) << (u.cut ? ", cut" : "") << "</title>"
                << "<rect x=\"" << fmt(x) << "\" y=\"" << fmt(top) << "\" width=\"" << fmt(w)
                << "\" height=\"" << fmt(kBarHeight) << "\" fill=\"" << fill << "\" stroke=\""
                << stroke << "\"/>"
                << "<text x=\"" << fmt(x + 3) << "\" y=\"" << fmt(top + 14) << "\">"
                << xmlEscape(fitText(printable(u.text), w)) << "</text></g>\n";
        }
        return top + kBarHeight;
    }

    // Bottom lane: a diamond per mark sent, joined to the index command it answers.
    // Marks come back in order and a cancel drops every mark pending, so the
    // pending index commands pair with the marks first in, first out.
    double drawMarks(std::ostringstream& out, double top) {
        LabelRows rows;
        std::deque<IndexLink> pending;
        std::size_t nextIndex = 0;
        for (const Event& e : events_) {
            if (e.kind == EventKind::Index && nextIndex < pendingIndexes_.size()) {
                pending.push_back(pendingIndexes_[nextIndex++]);
            } else if (e.kind == EventKind::Cancel || e.kind == EventKind::Reset) {
                for (const IndexLink& lost : pending) drawLostIndex(out, lost);
                pending.clear();
            } else if (e.kind == EventKind::Mark) {
                const double x = scale_.x(e.tMs);
                const double y = top + kRowHeight / 2 + rows.place(x - 6, kMarkWidth) * kRowHeight;
                if (!pending.empty()) {
                    drawJoin(out, pending.front(), e.tMs, y - 6);
                    pending.pop_front();
                }
                drawMark(out, e, y);
            }
        }
        return top + rows.rows() * kRowHeight;
    }

    void drawJoin(std::ostringstream& out, const IndexLink& from, double sentMs, double y) {
        out << "<line x1=\"" << fmt(scale_.x(from.receivedMs)) << "\" y1=\"" << fmt(from.receivedY)
            << "\" x2=\"" << fmt(scale_.x(sentMs)) << "\" y2=\"" << fmt(y)
            << "\" stroke=\"#2a8a3a\" stroke-opacity=\"0.5\"/>\n";
    }

    void drawLostIndex(std::ostringstream& out, const IndexLink& lost) {
        const double x = scale_.x(lost.receivedMs);
        out << "<g><title>index " << lost.number
            << " dropped, its mark never sent</title><text x=\"" << fmt(x - 10) << "\" y=\""
            << fmt(lost.receivedY - 3) << "\" fill=\"#c0392b\" font-weight=\"bold\">x</text></g>\n";
    }

    void drawMark(std::ostringstream& out, const Event& e, double y) {
        const double x = scale_.x(e.tMs);
        const char* fill = e.delivered ? "#2a8a3a" : "white";
        out << "<g><title>" << fmt(e.tMs) << " ms: mark " << e.value
            << (e.delivered ? " sent" : " not delivered") << "</title>"
            << "<path d=\"M" << fmt(x) << " " << fmt(y - 6) << " l6 6 l-6 6 l-6 -6 z\" fill=\""
            << fill << "\" stroke=\"#2a8a3a\"/>"
            << "<text x=\"" << fmt(x + 8) << "\" y=\"" << fmt(y + 4) << "\">" << e.value
            << "</text></g>\n";
    }

    void drawCancels(std::ostringstream& out, double top, double bottom) {
        for (const Event& e : events_) {
            if (e.kind != EventKind::Cancel) continue;
            const double x = scale_.x(e.tMs);
            out << "<g><title>" << fmt(e.tMs) << " ms: cancel, dropped " << e.droppedPieces
                << " pieces and " << e.droppedMarks << " marks</title>"
                << "<line x1=\"" << fmt(x) << "\" y1=\"" << fmt(top) << "\" x2=\"" << fmt(x)
                << "\" y2=\"" << fmt(bottom) << "\" stroke=\"#c0392b\" stroke-dasharray=\"4 3\"/>"
                << "<text x=\"" << fmt(x + 3) << "\" y=\"" << fmt(top + 8)
                << "\" fill=\"#c0392b\">cancel</text></g>\n";
        }
    }

    void drawLaneLabels(std::ostringstream& out, double received, double speech, double marks) {
        const std::pair<const char*, double> lanes[] = {
            {"received", received + 11}, {"spoken", speech + 14}, {"marks sent", marks + 12}};
        for (const auto& [name, y] : lanes)
            out << "<text x=\"6\" y=\"" << fmt(y) << "\" font-weight=\"bold\">" << name
                << "</text>\n";
    }

    double drawAxis(std::ostringstream& out, double top) {
        const double right = kLeftMargin + scale_.plotWidth();
        out << "<line x1=\"" << fmt(kLeftMargin) << "\" y1=\"" << fmt(top) << "\" x2=\""
            << fmt(right) << "\" y2=\"" << fmt(top) << "\" stroke=\"black\"/>\n";
        const double pxPerMs = scale_.plotWidth() / scale_.endMs();
        const double step = niceTickMs(kTickSpacingPx / pxPerMs);
        for (double ms = 0; ms <= scale_.endMs() + 1e-9; ms += step) {
            const double x = scale_.x(ms);
            out << "<line x1=\"" << fmt(x) << "\" y1=\"" << fmt(top) << "\" x2=\"" << fmt(x)
                << "\" y2=\"" << fmt(top + 5) << "\" stroke=\"black\"/><text x=\"" << fmt(x)
                << "\" y=\"" << fmt(top + 17) << "\" text-anchor=\"middle\">" << msLabel(ms, step)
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

std::string xmlEscape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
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

std::string renderTimeline(const std::vector<Event>& events,
                           const std::vector<Utterance>& utterances, double endMs) {
    return TimelineWriter(events, utterances, endMs).render();
}

}  // namespace emulator

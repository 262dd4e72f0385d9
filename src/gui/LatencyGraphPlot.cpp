/*
 * Builds the latency graph as an ordered list of drawing steps from the entries, the panel size
 * and a text-measuring callback, without touching a window. render lays out the title, the frame
 * and the grid first. When some sample is above 0, it then adds the axis labels, the legend rows
 * and one polyline per entry. minimumSize uses the same legend arithmetic to size the panel. Every
 * pixel value derived from a sample passes through truncated.
 */
#include "gui/LatencyGraphPlot.h"

#include <algorithm>
#include <cmath>

#include "foundation/Translations.h"

namespace LatencyGraphPlot {
namespace {
const Rgb kBlack{0, 0, 0};
const Rgb kGrid{240, 240, 240};
const Rgb kGreyText{200, 200, 200};

// Truncation towards zero into a range where any later pixel arithmetic stays defined (a sample that
// came in through the command interface may be huge or not a number).
int truncated(double value) {
    // `!(value > -1e6)` is true both for NaN and for values at or below -1e6. Only NaN is unequal
    // to itself, so NaN maps to 0 and the others map to -1000000.
    if (!(value > -1e6)) return value != value ? 0 : -1000000;
    if (value > 1e6) return 1000000;
    return static_cast<int>(value);
}

// Gathers steps in the order they are drawn; take hands the list over by move, so it is called
// once at the end of render.
class Steps {
public:
    explicit Steps(const Measure& measure) : measure_(measure) {}
    void line(int x1, int y1, int x2, int y2, const Rgb& colour, bool entry = false) {
        add(Step::Line, x1, y1, x2, y2, wxString(), colour, entry);
    }
    void text(const wxString& text, int x, int y, const Rgb& colour, bool entry = false) {
        add(Step::Text, x, y, 0, 0, text, colour, entry);
    }
    void add(Step::Kind kind, int x1, int y1, int x2, int y2, const wxString& text, const Rgb& colour, bool entry) {
        Step step;
        step.kind = kind;
        step.x1 = x1, step.y1 = y1, step.x2 = x2, step.y2 = y2;
        step.text = text;
        step.colour = colour;
        step.entry = entry;
        steps_.push_back(step);
    }
    Extent measure(const wxString& text) const { return measure_(text); }
    std::vector<Step> take() { return std::move(steps_); }

private:
    const Measure& measure_;
    std::vector<Step> steps_;
};
}  // namespace

float calcMax(const LatencyGraphModel::Entries& entries) {
    float max = 0;
    for (const auto& [id, entry] : entries)
        for (float sample : entry.samples) max = std::max(max, sample);
    return max;
}

int findTuneMax(float max) {
    const double whole = std::floor(std::min<double>(max, 1e8));
    // Worked example: max 37.4 gives whole 37, then 37/10*10 = 30, plus 10 gives 40. Max 40 gives
    // 50, so the axis top lies above the largest sample. The 1e8 cap keeps the int conversion in
    // range.
    return static_cast<int>(whole) / 10 * 10 + 10;
}

wxString legendText(uint16_t connectionId, const LatencyEntry& entry) {
    return wxString::Format("%s (%u)", entry.connectionName, unsigned(connectionId));
}

Extent minimumSize(const LatencyGraphModel::Entries& entries, const Measure& measure) {
    const int kPlotWidth = 150;  // the least room left to the lines themselves
    int labelW = 0;
    for (const auto& [id, entry] : entries) labelW = std::max(labelW, measure(legendText(id, entry)).width);
    const Extent title = measure(Translations::getString("LATENCY_GRAPH_TITLE"));
    const int rows = static_cast<int>(entries.size());
    // The legend's rows start at the plot's top (title height + 10) and end above its bottom (40 from the
    // panel's foot).
    return Extent{std::max(labelW + 50 + kPlotWidth, title.width + 10), rows * title.height + title.height + 10 + 40};
}

std::vector<Step> render(const LatencyGraphModel::Entries& entries, int width, int height, int interval,
                         const Measure& measure) {
    Steps out(measure);
    const int W = width, H = height;
    out.add(Step::Clear, 0, 0, 0, 0, wxString(), kBlack, false);

    int labelW = 0;
    for (const auto& [id, entry] : entries) labelW = std::max(labelW, measure(legendText(id, entry)).width);

    const wxString title = Translations::getString("LATENCY_GRAPH_TITLE");
    const Extent titleSize = measure(title);
    const int th = titleSize.height;
    const int top = th + 10;
    out.text(title, (W - titleSize.width) / 2, 5, kBlack);
    // Because x2 and y2 are width and height here, the frame runs from x 40 to W-labelW-9 and from
    // y th+10 to H-39.
    out.add(Step::Rectangle, 40, top, W - labelW - 49, H - th - 49, wxString(), kBlack, false);

    const float plotW = float(W - labelW - 50);
    const float plotH = float(H - th - 50);
    const float ystep = plotH / 10;
    const float xstep = plotW / 30;
    const float max = calcMax(entries);
    // With no entries, or every sample at 0, ymax stays 0. The grid is still drawn, but the early
    // return below skips the labels and lines, so the division by ymax in yOf never runs.
    const int ymax = max != 0 ? findTuneMax(max) : 0;
    const float valstep = float(ymax) / 10;

    for (int t = 1; t <= 9; ++t) {
        const float y = t * ystep + top;
        out.line(41, truncated(y), W - labelW - 11, truncated(y), kGrid);
        if (ymax != 0) {
            // Grid row t is labelled with ymax minus t tenths of it; for example, ymax 40 and t 3
            // give 28. The label is right-aligned to x 35 and centred vertically on its line.
            const wxString label = wxString::Format("%u", unsigned(truncated(ymax - t * valstep)));
            const Extent size = measure(label);
            out.text(label, 35 - size.width, truncated(y - size.height / 2), kGreyText);
        }
    }
    for (int u = 1; u <= 29; ++u) {
        const int x = truncated(u * xstep + 40);
        out.line(x, th + 11, x, H - 41, kGrid);
    }
    if (ymax == 0) return out.take();

    out.text("0ms", 5, truncated(H - 40 - th / 2), kBlack);
    out.line(35, H - 40, 40, H - 40, kBlack);
    out.line(40, H - 40, 40, H - 35, kBlack);
    out.text(wxString::Format("%ums", unsigned(ymax)), 5, truncated(top - th / 2), kBlack);
    out.line(35, top, 40, top, kBlack);

    const wxString now = Translations::getString("LATENCY_NOW");
    const int x29 = truncated(29 * xstep + 40);
    out.text(now, x29 - measure(now).width / 2, H - 35, kBlack);
    out.line(x29, H - 40, x29, H - 35, kBlack);
    const wxString ago = Translations::getString("LATENCY_NSEC_AGO");
    // Clamping before the multiplication by 30 keeps the product inside int range. For example,
    // interval 2 gives 60 for the left label and 30 for the middle one.
    const int span = std::clamp(interval, -1000000, 1000000) * 30;  // seconds across the plot
    out.text(wxString::Format(ago, span), 40, H - 35, kBlack);
    const wxString half = wxString::Format(ago, truncated(span * 0.5));
    out.text(half, truncated(plotW * 0.5 + 40 - measure(half).width * 0.5), H - 35, kGreyText);

    int k = 0;
    for (const auto& [id, entry] : entries) {
        // Legend rows stack one title height apart from the plot's top, in ascending connection
        // id; entry true marks the colour as one the window may adjust.
        out.text(legendText(id, entry), W - labelW - 5, k * th + top, entry.colour, true);
        const auto& s = entry.samples;
        // A sample of 0 ms maps to y H-40, and ymax maps to H-40-plotH, which equals th+10, the
        // frame's top edge.
        auto yOf = [&](float sample) { return H - truncated(sample / ymax * plotH) - 40; };
        // Sample i sits at x i*xstep+40. A segment is drawn only when both neighbouring samples
        // are non-zero, so a 0 sample leaves a gap in the line.
        for (int i = 0; i + 1 < LatencyEntry::sampleCount; ++i)
            if (s[i] != 0 && s[i + 1] != 0)
                out.line(truncated(i * xstep + 40), yOf(s[i]), truncated((i + 1) * xstep + 40), yOf(s[i + 1]),
                         entry.colour, true);
        ++k;
    }
    return out.take();
}

}  // namespace LatencyGraphPlot

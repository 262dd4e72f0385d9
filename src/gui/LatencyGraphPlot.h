// LatencyGraphPlot: the latency graph's picture as a list of drawing steps, computed without a window, so
// that its geometry can be checked directly; LatencyGraph draws the list on its panel. The picture: a
// title, a framed plot area with 9 horizontal and 29 vertical grid lines, and, once some sample is not 0,
// the value and time labels, one legend row per entry and one line per entry through its samples (a
// sample of 0 breaks the line). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <wx/string.h>

#include "gui/LatencyGraphModel.h"

namespace LatencyGraphPlot {

using Rgb = ::Rgb;

struct Step {
    enum Kind { Clear, Line, Rectangle, Text };
    Kind kind = Clear;
    // Line: from (x1, y1) to (x2, y2). Rectangle: top left (x1, y1), width x2, height y2.
    // Text: top left (x1, y1).
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    wxString text;
    Rgb colour;          // the pen (lines, rectangle) or the text colour
    bool entry = false;  // drawn in an entry's colour (its line or legend row), which the window may adjust
};

struct Extent {
    int width = 0, height = 0;
};
// The size of a text in the font it will be drawn with.
using Measure = std::function<Extent(const wxString& text)>;

// The largest sample of all entries; 0 when there are none.
float calcMax(const LatencyGraphModel::Entries& entries);
// The top of the value axis: the whole part of `max` rounded down to a multiple of 10, plus 10.
int findTuneMax(float max);
// The legend text of an entry: "<name> (<connection id>)".
wxString legendText(uint16_t connectionId, const LatencyEntry& entry);

// The smallest panel on which every legend row lies beside the plot, inside the plot's height, and the
// plot keeps some width of its own.
Extent minimumSize(const LatencyGraphModel::Entries& entries, const Measure& measure);

// Every step of a panel of width x height pixels; `interval` is the seconds between two samples (used
// only in the time labels).
std::vector<Step> render(const LatencyGraphModel::Entries& entries, int width, int height, int interval,
                         const Measure& measure);

}  // namespace LatencyGraphPlot

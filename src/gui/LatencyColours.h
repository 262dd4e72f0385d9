// LatencyColours: the colour of each server's line and legend row in the latency graph. The palette has 24
// colours chosen to tell apart (each pair at least 14 apart in CIEDE2000, 19 in CIE76) and to read as text
// on a light window background (each at least 4.5:1 against white and the toolkit's light grey).
//
// Each server of the run takes the next colour of the palette the first time one of its ping times shows
// in a graph and keeps it for the whole run, so a statistics window opened later shows it in the same
// colour, and the first 24 servers of a run each have a colour of their own. A server is known by its key
// (the graph gives its name); a server whose colour another line of the same graph already shows (two
// servers of one name) takes the next colour free in that graph instead. Where the window's background is
// dark, a colour is lightened until it reads on it (readableOn).
//
// Program-wide (program()); main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include <wx/string.h>

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb& o) const { return red == o.red && green == o.green && blue == o.blue; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

class LatencyColours {
public:
    static constexpr int paletteSize = 24;
    static const Rgb palette[paletteSize];

    // The colours of this run's graphs.
    static LatencyColours& program();

    // The colour of the server known as `serverKey`; `taken` holds the colours the graph already shows
    // for its other lines.
    Rgb colourOf(const wxString& serverKey, const std::set<int>& taken);
    // The palette index of a colour, or -1.
    static int indexOf(const Rgb& colour);

    // `colour`, or it mixed towards black or white (whichever stands out from `background`) until its
    // contrast against `background` is at least 4.5:1.
    static Rgb readableOn(const Rgb& colour, const Rgb& background);
    // The contrast ratio of two colours, 1 to 21 (relative luminance of sRGB, as accessibility rules define it).
    static double contrast(const Rgb& a, const Rgb& b);

private:
    std::map<wxString, int> byServer_;
    int next_ = 0;  // the palette index the next new server takes
};

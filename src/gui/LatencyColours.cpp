/*
 * Keeps, for the run, a map from server key to palette index and a rotating index for new servers.
 * colourOf reuses a server's index unless the graph already shows it, otherwise it scans forward
 * from next_ past the taken indices. contrast follows the sRGB relative-luminance formula, and
 * readableOn mixes in tenths towards black or white until the ratio reaches kReadable.
 */
#include "gui/LatencyColours.h"

#include <algorithm>
#include <cmath>

namespace {
const double kReadable = 4.5;

double linear(uint8_t channel) {
    const double c = channel / 255.0;
    // The sRGB decoding curve: linear below 0.04045, a 2.4 power above it.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const Rgb& c) {
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

uint8_t mix(uint8_t from, uint8_t to, double share) {
    // to - from is computed as int, so mixing towards 0 works. Example: 0x66 towards 255 at 0.3
    // gives 102 + 45.9, rounded to 148.
    return static_cast<uint8_t>(std::lround(from + (to - from) * share));
}
}  // namespace

// In the order new servers take them: each colour the one farthest (CIEDE2000) from those before it.
const Rgb LatencyColours::palette[paletteSize] = {
    {0xdd, 0x11, 0x00}, {0x00, 0x77, 0x00}, {0x00, 0x00, 0xbb}, {0x00, 0x77, 0x88}, {0x44, 0x33, 0x22},
    {0xcc, 0x22, 0x88}, {0x99, 0x66, 0x00}, {0x66, 0x66, 0x88}, {0x00, 0x44, 0x33}, {0x77, 0x00, 0x22},
    {0x99, 0x33, 0xff}, {0x55, 0x22, 0x55}, {0x66, 0x66, 0x55}, {0x00, 0x66, 0xee}, {0x88, 0x55, 0x44},
    {0x00, 0x44, 0x66}, {0x33, 0x44, 0x00}, {0xcc, 0x00, 0x44}, {0x66, 0x22, 0x00}, {0x44, 0x77, 0x66},
    {0x88, 0x44, 0x99}, {0x77, 0x44, 0x55}, {0x66, 0x66, 0x00}, {0x66, 0x44, 0x00}};

LatencyColours& LatencyColours::program() {
    static LatencyColours colours;
    return colours;
}

Rgb LatencyColours::colourOf(const wxString& serverKey, const std::set<int>& taken) {
    const auto known = byServer_.find(serverKey);
    // A known server whose colour is taken in this graph falls through to a new index, but its
    // stored index stays as it was.
    if (known != byServer_.end() && !taken.count(known->second)) return palette[known->second];
    int index = next_;
    // Example: next_ 5 with taken {5, 6} gives 7, and next_ becomes 8. If all 24 indices are
    // taken, the loop stops after 24 tries and keeps the taken index it ends on.
    for (int tried = 0; tried < paletteSize && taken.count(index); ++tried) index = (index + 1) % paletteSize;
    next_ = (index + 1) % paletteSize;
    if (known == byServer_.end()) byServer_[serverKey] = index;
    return palette[index];
}

int LatencyColours::indexOf(const Rgb& colour) {
    const auto found = std::find(std::begin(palette), std::end(palette), colour);
    return found == std::end(palette) ? -1 : int(found - std::begin(palette));
}

double LatencyColours::contrast(const Rgb& a, const Rgb& b) {
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 offsets bound the ratio: white against black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb LatencyColours::readableOn(const Rgb& colour, const Rgb& background) {
    if (contrast(colour, background) >= kReadable) return colour;
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    // Black wins a tie.
    const Rgb& towards = contrast(black, background) >= contrast(white, background) ? black : white;
    Rgb mixed = colour;
    // At most ten steps; step 10 is pure black or white, which is returned even if still below
    // 4.5.
    for (int step = 1; step <= 10 && contrast(mixed, background) < kReadable; ++step) {
        const double share = step / 10.0;
        mixed = Rgb{mix(colour.red, towards.red, share), mix(colour.green, towards.green, share),
                    mix(colour.blue, towards.blue, share)};
    }
    return mixed;
}

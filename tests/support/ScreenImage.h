// ScreenImage: a screenshot (a PNG under <build>/screenshots) read back as pixels, for the checks that
// need to know what a window shows: where a highlighted row is, which colours a legend is drawn in. The
// PNG is decoded by ImageMagick's convert. windowArea() tells where a window's own area lies on the screen.
// Value types; the test's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb& o) const { return red == o.red && green == o.green && blue == o.blue; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
    bool operator<(const Rgb& o) const {
        return red != o.red ? red < o.red : green != o.green ? green < o.green : blue < o.blue;
    }
};

// A rectangle on the screen.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

class ScreenImage {
public:
    // Reads the PNG at `path`; empty() when it could not be read.
    static ScreenImage fromPng(const std::string& path);

    bool empty() const { return pixels_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    // The pixel at (x, y); black outside the image.
    Rgb at(int x, int y) const;

    // Every pixel of `area` (clipped to the image) whose colour is `colour`: how many there are, and the
    // smallest rectangle that holds them (width 0 when there are none).
    struct Found {
        int count = 0;
        Area bounds;
    };
    Found find(const Area& area, const Rgb& colour) const;
    // The colours of `area` by how many pixels have them, most frequent first.
    std::vector<std::pair<Rgb, int>> colours(const Area& area) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;  // RGB, row by row
};

// Where the mapped window `window` (an X window id) shows its own area on the screen of `display`, without
// the window manager's frame; nullopt when it is not viewable.
std::optional<Area> windowArea(const std::string& display, const std::string& window);

// The relative luminance of a colour (sRGB), 0 for black to 1 for white, and the contrast ratio of two
// colours (1 to 21), as the accessibility guidelines define them.
double luminance(const Rgb& colour);
double contrastRatio(const Rgb& a, const Rgb& b);
// The distance of two colours in CIELAB (CIE76): 2.3 is a just noticeable difference.
double labDistance(const Rgb& a, const Rgb& b);

}  // namespace testsupport

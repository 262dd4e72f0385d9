/*
 * Decodes a screenshot by running ImageMagick's convert to binary PPM (P6) and parsing the header
 * by hand. It then answers pixel questions: the colour at a point, where a colour occurs, and how
 * often each colour occurs. The colour measures share linear(), the sRGB linearisation, which
 * feeds both relative luminance for contrast ratios and a CIELAB conversion for CIE76 distances.
 * windowArea reads a window's place from xwininfo output.
 */
#include "support/ScreenImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "support/ChildProcess.h"

using namespace std::chrono_literals;

namespace testsupport {

namespace {
// Skips blanks and comments of a PPM header from `at`.
void skipSpace(const std::string& text, size_t& at) {
    // A '#' starts a comment that runs to the end of its line; the newline is then skipped as a
    // blank.
    while (at < text.size() && (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == '#')) {
        if (text[at] == '#')
            while (at < text.size() && text[at] != '\n') ++at;
        else
            ++at;
    }
}

bool readNumber(const std::string& text, size_t& at, int* value) {
    skipSpace(text, at);
    const size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    // At most six digits keeps each value below a million, so atoi cannot overflow and width *
    // height * 3 fits in size_t.
    if (at == start || at - start > 6) return false;
    *value = std::atoi(text.substr(start, at - start).c_str());
    return true;
}

int field(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    // A missing label gives -100000 rather than 0, which would be a real coordinate.
    return at == std::string::npos ? -100000 : std::atoi(text.c_str() + at + label.size());
}

double linear(uint8_t channel) {
    const double c = channel / 255.0;
    // sRGB transfer curve: e.g. channel 128 gives c = 0.502 and about 0.216 linear.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

void lab(const Rgb& colour, double out[3]) {
    const double r = linear(colour.red), g = linear(colour.green), b = linear(colour.blue);
    // Linear RGB to XYZ (D65); x and z are divided by the white point, so white gives 1, 1, 1 and
    // then L = 100.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    out[0] = 116 * f(y) - 16;
    out[1] = 500 * (f(x) - f(y));
    out[2] = 200 * (f(y) - f(z));
}
}  // namespace

ScreenImage ScreenImage::fromPng(const std::string& path) {
    ScreenImage image;
    ChildProcess convert;
    if (convert.run("/usr/bin/convert", {path, "-depth", "8", "ppm:-"}, {}, 60s) != 0) return image;
    const std::string data = convert.stdoutText();
    // Parsing starts after the two-byte "P6" magic.
    size_t at = 2;
    int maxValue = 0;
    if (data.compare(0, 2, "P6") != 0 || !readNumber(data, at, &image.width_) || !readNumber(data, at, &image.height_) ||
        !readNumber(data, at, &maxValue) || maxValue != 255)
        return ScreenImage();
    // PPM puts exactly one whitespace byte between the maximum value and the raster, so binary
    // pixels that look like blanks are not skipped.
    ++at;  // the one blank after the header
    const size_t size = size_t(image.width_) * size_t(image.height_) * 3;
    // Output too short for the declared size yields an empty image, not a partial one.
    if (data.size() < at + size) return ScreenImage();
    image.pixels_.assign(data.begin() + long(at), data.begin() + long(at + size));
    return image;
}

Rgb ScreenImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgb();
    // Row-major, three bytes per pixel: (2, 1) in an image 4 wide starts at (1 * 4 + 2) * 3 = 18.
    const size_t i = (size_t(y) * size_t(width_) + size_t(x)) * 3;
    return Rgb{pixels_[i], pixels_[i + 1], pixels_[i + 2]};
}

ScreenImage::Found ScreenImage::find(const Area& area, const Rgb& colour) const {
    Found found;
    // The bounds start inverted, so the first match sets all four.
    int left = width_, top = height_, right = -1, bottom = -1;
    // Clipping keeps an area lying partly outside the image to the pixels inside it.
    for (int y = std::max(0, area.y); y < std::min(height_, area.y + area.height); ++y)
        for (int x = std::max(0, area.x); x < std::min(width_, area.x + area.width); ++x)
            if (at(x, y) == colour) {
                ++found.count;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    // E.g. matches at (3, 5) and (7, 6) give bounds {3, 5, 5, 2}.
    if (found.count) found.bounds = Area{left, top, right - left + 1, bottom - top + 1};
    return found;
}

std::vector<std::pair<Rgb, int>> ScreenImage::colours(const Area& area) const {
    std::map<Rgb, int> counts;
    for (int y = std::max(0, area.y); y < std::min(height_, area.y + area.height); ++y)
        for (int x = std::max(0, area.x); x < std::min(width_, area.x + area.width); ++x) ++counts[at(x, y)];
    std::vector<std::pair<Rgb, int>> sorted(counts.begin(), counts.end());
    // The stable sort keeps the map's Rgb order among equal counts, so ties come out in a fixed
    // order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}

std::optional<Area> windowArea(const std::string& display, const std::string& window) {
    ChildProcess tool;
    tool.run("/usr/bin/xwininfo", {"-id", window}, {{"DISPLAY", display}}, 10s);
    const std::string info = tool.stdoutText();
    // The tool's exit status is not used: output without the viewable line, as for an unknown id,
    // gives nullopt.
    if (info.find("Map State: IsViewable") == std::string::npos) return std::nullopt;
    return Area{field(info, "Absolute upper-left X:"), field(info, "Absolute upper-left Y:"), field(info, "Width:"),
                field(info, "Height:")};
}

double luminance(const Rgb& colour) {
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

double contrastRatio(const Rgb& a, const Rgb& b) {
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 added to both sides bounds the ratio: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double labDistance(const Rgb& a, const Rgb& b) {
    double la[3], lb[3];
    lab(a, la);
    lab(b, lb);
    return std::sqrt((la[0] - lb[0]) * (la[0] - lb[0]) + (la[1] - lb[1]) * (la[1] - lb[1]) +
                     (la[2] - lb[2]) * (la[2] - lb[2]));
}

}  // namespace testsupport

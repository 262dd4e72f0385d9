// The colours of the statistics window as a user sees them, with 21 servers under a window manager
// (openbox): read from the legend on screenshots (<build>/screenshots/statistics-colours-*.png), every
// server's colour differs from every other's, reads on the window's background (4.5:1, as for text), and
// is the same when the window is opened again.
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "support/ScreenImage.h"
#include "support/WindowProgram.h"

using namespace std::chrono_literals;
using testsupport::Area;
using testsupport::Rgb;
using testsupport::screenshotPath;

namespace {
const int kServers = 21;

// One legend row as the screen shows it: its text colour and how far down the legend it lies.
struct LegendRow {
    Rgb colour;
    int centreY = 0;
};

// The legend rows of the statistics window at `window` on the screenshot `png`, top to bottom. The legend
// lies right of the plot's frame (the rightmost long black upright line); a row's colour is the one its
// text is drawn in: of the colours that stand out from the background as text does, the most frequent
// one of the row (the glyphs' edges blend into the background in many lighter shades, each of few pixels).
std::vector<LegendRow> legendRows(const std::string& png, const Area& window, Rgb* background) {
    const testsupport::ScreenImage image = testsupport::ScreenImage::fromPng(png);
    if (image.empty()) return {};
    *background = image.colours(window).front().first;
    int frameRight = -1;
    for (int x = window.x + window.width - 1; x > window.x && frameRight < 0; --x) {
        int black = 0;
        for (int y = window.y; y < window.y + window.height; ++y) black += image.at(x, y) == Rgb{0, 0, 0};
        if (black > window.height / 2) frameRight = x;
    }
    if (frameRight < 0) return {};
    const Area legend{frameRight + 2, window.y, window.x + window.width - frameRight - 2, window.height};
    std::vector<LegendRow> rows;
    for (const auto& [colour, count] : image.colours(legend)) {
        if (count < 15 || testsupport::contrastRatio(colour, *background) < 4.0) continue;
        const testsupport::ScreenImage::Found found = image.find(legend, colour);
        const int centre = found.bounds.y + found.bounds.height / 2;
        bool sameRow = false;
        for (const LegendRow& row : rows) sameRow = sameRow || std::abs(row.centreY - centre) < 6;
        if (!sameRow) rows.push_back({colour, centre});
    }
    std::sort(rows.begin(), rows.end(), [](const LegendRow& a, const LegendRow& b) { return a.centreY < b.centreY; });
    return rows;
}

std::string text(const Rgb& c) {
    char out[16];
    std::snprintf(out, sizeof out, "#%02x%02x%02x", c.red, c.green, c.blue);
    return out;
}

}  // namespace

TEST(ProgramStatisticsColours, TwentyOneServersDistinctReadableAndTheSameWhenOpenedAgain) {
    testsupport::XvfbServer display{testsupport::WindowManager::openbox};
    if (display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    std::vector<std::unique_ptr<TestServerProcess>> servers;
    std::vector<std::future<bool>> started;
    for (int i = 0; i < kServers; ++i) {
        servers.push_back(std::make_unique<TestServerProcess>());
        char name[32];
        std::snprintf(name, sizeof name, "Farm Hub %02d", i + 1);
        started.push_back(std::async(std::launch::async, [server = servers.back().get(), name = std::string(name)] {
            return server->start({"--name", name, "--serial", "SER-" + name.substr(9)});
        }));
    }
    std::string hubs;
    for (int i = 0; i < kServers; ++i) {
        ASSERT_TRUE(started[size_t(i)].get());
        hubs += (i ? "," : "") + std::string("127.0.0.1:") + std::to_string(servers[size_t(i)]->port());
    }
    SimProcess sim;
    FakeTools tools;
    WindowProgram program(display, "[General]\nAutoFind=0\n[Transport]\nPingInterval=1\n[Settings]\nManualHubs=" + hubs + "\n",
                          sim, tools);
    ASSERT_TRUE(program.started() && sim.ready());
    const std::string window = program.waitWindow("^Quorvane Client$", 60s);
    ASSERT_FALSE(window.empty()) << program.process().stderrText();

    std::vector<std::vector<LegendRow>> openings;
    for (int opening = 1; opening <= 2; ++opening) {
        const std::string statistics = program.openStatistics(window);
        ASSERT_FALSE(statistics.empty()) << "opening " << opening;

        // Each server's first ping time gives it a legend row; wait for all of them.
        const std::string shot = screenshotPath("statistics-colours-" + std::to_string(opening));
        std::vector<LegendRow> rows;
        Rgb background;
        testsupport::waitFor(
            [&] {
                display.waitForChange(display.capture(), 5s);  // the next round of ping times drawn
                const std::optional<Area> area = testsupport::windowArea(display.display(), statistics);
                if (!area || !display.screenshot(shot)) return false;
                rows = legendRows(shot, *area, &background);
                return rows.size() >= size_t(kServers);
            },
            60s);
        ASSERT_EQ(rows.size(), size_t(kServers)) << "legend rows read on " << shot;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_GE(testsupport::contrastRatio(rows[i].colour, background), 4.5)
                << "row " << i + 1 << " " << text(rows[i].colour) << " on " << text(background);
            for (size_t j = i + 1; j < rows.size(); ++j)
                EXPECT_GE(testsupport::labDistance(rows[i].colour, rows[j].colour), 15.0)
                    << "rows " << i + 1 << " and " << j + 1 << ": " << text(rows[i].colour) << " "
                    << text(rows[j].colour);
        }
        openings.push_back(rows);
        program.xdotool({"windowactivate", "--sync", statistics});
        program.xdotool({"key", "Escape"});
        ASSERT_TRUE(testsupport::waitFor([&] { return program.findWindow("^Statistics$").empty(); }, 20s));
    }
    // The legend lists the connections in the same order both times: each row keeps its colour.
    for (size_t i = 0; i < openings[0].size(); ++i)
        EXPECT_EQ(text(openings[1][i].colour), text(openings[0][i].colour)) << "row " << i + 1;
}

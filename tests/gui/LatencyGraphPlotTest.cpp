// The latency graph's picture as drawing steps, without a display: the value axis, the grid, the legend,
// the lines through the samples, the entries and their colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/Translations.h"
#include "gui/LatencyGraphModel.h"
#include "gui/LatencyGraphPlot.h"
#include "support/ScreenImage.h"

using namespace LatencyGraphPlot;

namespace {
const int W = 600, H = 300;
const int kCharWidth = 7, kTextHeight = 13;

// Every text is 7 pixels per character wide and 13 high.
Extent fixedMeasure(const wxString& text) { return Extent{int(text.length()) * kCharWidth, kTextHeight}; }

std::vector<Step> draw(const LatencyGraphModel& model, int interval = 3) {
    Translations::setLanguage("EN-US");
    return render(model.entries(), W, H, interval, fixedMeasure);
}

std::vector<Step> ofKind(const std::vector<Step>& steps, Step::Kind kind) {
    std::vector<Step> out;
    std::copy_if(steps.begin(), steps.end(), std::back_inserter(out), [&](const Step& s) { return s.kind == kind; });
    return out;
}

std::vector<wxString> texts(const std::vector<Step>& steps) {
    std::vector<wxString> out;
    for (const Step& s : ofKind(steps, Step::Text)) out.push_back(s.text);
    return out;
}

// The lines drawn in an entry's colour.
std::vector<Step> segments(const std::vector<Step>& steps) {
    std::vector<Step> out;
    for (const Step& s : ofKind(steps, Step::Line))
        if (s.entry) out.push_back(s);
    return out;
}

void sample(LatencyGraphModel& model, uint16_t id, float ms, const char* name = "hub") {
    model.addSample(ConnectionLatencyStatisticPayload(id, ms, name), name);
}

// The picture with no line: title, frame, 9 horizontal and 29 vertical grid lines and nothing else. The
// legend's width (`labelW`) is kept free even when no legend row is drawn.
void expectBareGrid(const std::vector<Step>& steps, int labelW) {
    ASSERT_EQ(steps.size(), 1u + 1 + 1 + 9 + 29);
    EXPECT_EQ(steps[0].kind, Step::Clear);
    EXPECT_EQ(texts(steps), std::vector<wxString>{"Latency (Low & Consistent is best)"});
    const std::vector<Step> frame = ofKind(steps, Step::Rectangle);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(std::vector<int>({frame[0].x1, frame[0].y1, frame[0].x2, frame[0].y2}),
              std::vector<int>({40, kTextHeight + 10, W - labelW - 49, H - kTextHeight - 49}));
    const std::vector<Step> lines = ofKind(steps, Step::Line);
    ASSERT_EQ(lines.size(), 38u);
    const Rgb grid{240, 240, 240};
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [&](const Step& s) { return s.colour == grid; }));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const Step& s) { return s.y1 == s.y2; }), 9);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const Step& s) { return s.x1 == s.x2; }), 29);
}
}  // namespace

TEST(LatencyGraphPlot, TopOfTheValueAxis) {
    const std::pair<float, int> cases[] = {{0.4f, 10}, {23.5f, 30}, {30.0f, 40}, {9.99f, 10}, {10.0f, 20}};
    for (const auto& [max, top] : cases) EXPECT_EQ(findTuneMax(max), top) << max;
}

TEST(LatencyGraphPlot, WithoutSamplesOnlyTitleFrameAndGrid) {
    LatencyGraphModel empty;
    expectBareGrid(draw(empty), 0);
    LatencyGraphModel zeros;
    sample(zeros, 1, 0);
    sample(zeros, 2, 0);
    sample(zeros, 2, 0);
    expectBareGrid(draw(zeros), int(wxString("hub (2)").length()) * kCharWidth);
}

TEST(LatencyGraphPlot, ValueAxisLabels) {
    LatencyGraphModel model;
    sample(model, 1, 23.5f);
    const std::vector<wxString> all = texts(draw(model));
    // Grid labels come from top to bottom, right after the title.
    EXPECT_EQ(std::vector<wxString>(all.begin() + 1, all.begin() + 10),
              (std::vector<wxString>{"27", "24", "21", "18", "15", "12", "9", "6", "3"}));
    for (const char* label : {"0ms", "30ms", "Now", "90 sec ago", "45 sec ago", "hub (1)"})
        EXPECT_NE(std::find(all.begin(), all.end(), label), all.end()) << label;

    LatencyGraphModel thirty;
    sample(thirty, 1, 30.0f);
    const std::vector<wxString> top = texts(draw(thirty, 1));
    EXPECT_NE(std::find(top.begin(), top.end(), "40ms"), top.end());
    EXPECT_NE(std::find(top.begin(), top.end(), "30 sec ago"), top.end());
}

TEST(LatencyGraphPlot, LineStartsWithTheSecondSampleAtTheRightEnd) {
    LatencyGraphModel model;
    sample(model, 4, 10.0f, "alpha");
    EXPECT_TRUE(segments(draw(model)).empty());
    EXPECT_EQ(texts(draw(model)).back(), "alpha (4)");

    sample(model, 4, 20.0f);
    const std::vector<Step> lines = segments(draw(model));
    ASSERT_EQ(lines.size(), 1u);
    const int labelW = int(wxString("alpha (4)").length()) * kCharWidth;
    const float xstep = float(W - labelW - 50) / 30;
    const float plotH = float(H - kTextHeight - 50);
    EXPECT_EQ(lines[0].x1, int(28 * xstep + 40));
    EXPECT_EQ(lines[0].x2, int(29 * xstep + 40));
    EXPECT_EQ(lines[0].y1, H - int(10.0f / 30 * plotH) - 40);  // top of the axis: 30
    EXPECT_EQ(lines[0].y2, H - int(20.0f / 30 * plotH) - 40);
    EXPECT_EQ(lines[0].colour, model.entries().at(4).colour);
}

TEST(LatencyGraphPlot, ThirtyOneSamplesKeepTheNewestThirty) {
    LatencyGraphModel model;
    for (int i = 1; i <= 31; ++i) sample(model, 1, float(i));
    const LatencyEntry& entry = model.entries().at(1);
    EXPECT_EQ(entry.samples.front(), 2.0f);
    EXPECT_EQ(entry.samples.back(), 31.0f);
    EXPECT_EQ(segments(draw(model)).size(), 29u);
}

TEST(LatencyGraphPlot, ZeroBreaksTheLine) {
    LatencyGraphModel model;
    for (float ms : {5.0f, 6.0f, 0.0f, 7.0f, 8.0f}) sample(model, 1, ms);
    EXPECT_EQ(segments(draw(model)).size(), 2u);
}

// The servers of a run, in the order their first ping times come, each with a colour of its own, and the
// same colour in a graph opened later, whatever order its servers come in there.
TEST(LatencyGraphPlot, EachServerOfTheRunKeepsAColourOfItsOwn) {
    LatencyColours run;
    LatencyGraphModel first(run);
    std::map<wxString, Rgb> colourOf;
    std::set<int> used;
    for (uint16_t id = 1; id <= LatencyColours::paletteSize; ++id) {
        const wxString name = wxString::Format("Farm Hub %02u", unsigned(id));
        sample(first, id, 1, name.c_str());
        colourOf[name] = first.entries().at(id).colour;
        used.insert(LatencyColours::indexOf(colourOf[name]));
    }
    EXPECT_EQ(used.size(), size_t(LatencyColours::paletteSize));
    EXPECT_EQ(used.count(-1), 0u);
    LatencyGraphModel later(run);
    for (uint16_t id = LatencyColours::paletteSize; id >= 1; --id) {
        const wxString name = wxString::Format("Farm Hub %02u", unsigned(id));
        sample(later, uint16_t(100 + id), 1, name.c_str());
        EXPECT_EQ(later.entries().at(uint16_t(100 + id)).colour, colourOf[name]) << name;
    }
}

// Two servers of one name in one graph are still told apart; one that leaves and comes back keeps its colour.
TEST(LatencyGraphPlot, TwoServersOfOneNameGetTwoColours) {
    LatencyColours run;
    LatencyGraphModel model(run);
    sample(model, 1, 1, "Hub");
    sample(model, 2, 1, "Hub");
    EXPECT_NE(model.entries().at(1).colour, model.entries().at(2).colour);
    const Rgb first = model.entries().at(1).colour;
    EXPECT_TRUE(model.connectionChanged(1, 8));
    sample(model, 3, 1, "Hub");
    EXPECT_EQ(model.entries().at(3).colour, first);
}

// Every colour of the palette against every other (CIE76 distance, 2.3 a just noticeable difference) and,
// as it is, against white and the toolkit's light grey (contrast for text, 4.5:1); on any other background
// the window draws it made readable, and leaves one that already reads as it is.
TEST(LatencyGraphPlot, PaletteColoursAreDistinctAndReadable) {
    auto rgb = [](const Rgb& c) { return testsupport::Rgb{c.red, c.green, c.blue}; };
    const Rgb light[] = {{255, 255, 255}, {246, 245, 244}};
    const Rgb others[] = {{230, 230, 230}, {200, 200, 200}, {128, 128, 128}, {53, 53, 53}, {40, 44, 52}, {0, 0, 0}};
    for (int i = 0; i < LatencyColours::paletteSize; ++i) {
        const Rgb colour = LatencyColours::palette[i];
        for (int j = i + 1; j < LatencyColours::paletteSize; ++j)
            EXPECT_GE(testsupport::labDistance(rgb(colour), rgb(LatencyColours::palette[j])), 19.0) << i << " " << j;
        for (const Rgb& background : light) {
            EXPECT_GE(testsupport::contrastRatio(rgb(colour), rgb(background)), 4.5) << i;
            EXPECT_EQ(LatencyColours::readableOn(colour, background), colour) << i;
        }
        for (const Rgb& background : others)
            EXPECT_GE(testsupport::contrastRatio(rgb(LatencyColours::readableOn(colour, background)), rgb(background)),
                      4.5)
                << i << " on " << int(background.red);
    }
}

TEST(LatencyGraphPlot, ConnectionThatIsNoLongerConnectedLosesLineAndLegend) {
    LatencyGraphModel model;
    for (float ms : {5.0f, 6.0f}) {
        sample(model, 1, ms, "one");
        sample(model, 2, ms, "two");
    }
    const Rgb colourOfTwo = model.entries().at(2).colour;
    EXPECT_FALSE(model.connectionChanged(2, 3));  // connected and logged in: stays
    EXPECT_TRUE(model.connectionChanged(2, 8));
    const std::vector<Step> steps = draw(model);
    EXPECT_EQ(segments(steps).size(), 1u);
    const std::vector<wxString> all = texts(steps);
    EXPECT_EQ(std::count(all.begin(), all.end(), "two (2)"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "one (1)"), 1);
    sample(model, 2, 7, "two");  // a new entry, in the server's colour again
    EXPECT_EQ(model.entries().at(2).colour, colourOfTwo);
}

TEST(LatencyGraphPlot, SamplesOutsideAnyScaleDrawWithinBounds) {
    LatencyGraphModel model;
    for (float ms : {1e30f, -5.0f, std::numeric_limits<float>::quiet_NaN(), 3.0f}) sample(model, 1, ms);
    for (const Step& s : draw(model)) {
        EXPECT_LE(std::abs(s.y1), 2000000);
        EXPECT_LE(std::abs(s.y2), 2000000);
    }
}

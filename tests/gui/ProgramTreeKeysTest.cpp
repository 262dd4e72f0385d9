// The tree of the main window follows the keyboard as a user drives it under a window manager (openbox),
// with more rows than the window shows: the selected row is always in view and highlighted. Down past the
// last visible row scrolls, and Return then uses the device the highlight shows; End then Return uses the
// last device, in view; a window activated again after its current row went away (its server stopped)
// moves a visible highlight with the arrow keys. The highlight is found on screenshots
// (<build>/screenshots/tree-keys-*.png): the colour the root's row is drawn in once Home selects it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "support/ScreenImage.h"
#include "support/WindowProgram.h"

using namespace std::chrono_literals;
using testsupport::Area;
using testsupport::screenshotPath;

namespace {

// A server named `name` sharing `count` devices "Device 01".. at addresses from `firstAddress` on.
std::vector<std::string> hub(const std::string& name, int count, uint32_t firstAddress) {
    std::vector<std::string> args = {"--push-records", "--name", name};
    for (int i = 0; i < count; ++i) {
        char product[32];
        std::snprintf(product, sizeof product, "Device %02d", i + 1);
        args.push_back("--device-ext");
        args.push_back("address=" + std::to_string(firstAddress + uint32_t(i)) + ",vid=1,pid=2,product=" + product);
    }
    return args;
}

// The main window's highlighted row, read from screenshots.
class Highlight {
public:
    // Screenshots are named "tree-keys-<prefix>-<shot>".
    Highlight(const testsupport::XvfbServer& display, WindowProgram& program, const std::string& window,
              const std::string& prefix)
        : display_(display), program_(program), window_(window), prefix_("tree-keys-" + prefix + "-") {}

    // Home selects the root, whose row the highlight's colour then covers; false when no such colour shows.
    bool calibrate() {
        if (!press({"Home"}, "home")) return false;
        const testsupport::ScreenImage image = testsupport::ScreenImage::fromPng(screenshotPath(prefix_ + "home"));
        const std::vector<std::pair<testsupport::Rgb, int>> colours = image.colours(area_);
        // The background is the most frequent colour; the highlight is a solid block of its own.
        for (size_t i = 1; i < colours.size() && i < 12; ++i) {
            const testsupport::ScreenImage::Found found = image.find(area_, colours[i].first);
            if (found.count >= 300 && found.count * 10 >= found.bounds.width * found.bounds.height * 6) {
                colour_ = colours[i].first;
                root_ = found.bounds;
                return true;
            }
        }
        return false;
    }

    // Presses `keys` (none: only looks) in the active main window and waits until what they change is
    // drawn; the highlighted
    // row in the window's area after them, nullopt when the window shows none. The screenshot is named
    // after `shot`.
    std::optional<Area> after(const std::vector<std::string>& keys, const std::string& shot) {
        if (!press(keys, shot)) return std::nullopt;
        const testsupport::ScreenImage image = testsupport::ScreenImage::fromPng(screenshotPath(prefix_ + shot));
        const testsupport::ScreenImage::Found found = image.find(area_, colour_);
        // A whole row's highlight, not a sliver of one at an edge.
        if (found.count * 2 < root_.width * root_.height / 2 || found.bounds.height < root_.height - 1)
            return std::nullopt;
        return found.bounds;
    }

    const Area& area() const { return area_; }
    const Area& rootRow() const { return root_; }

private:
    bool press(const std::vector<std::string>& keys, const std::string& shot) {
        const std::optional<Area> area = testsupport::windowArea(display_.display(), window_);
        if (!area) return false;
        area_ = *area;
        if (!keys.empty()) {
            const std::string before = display_.capture();
            std::vector<std::string> args = {"key", "--delay", "150"};
            args.insert(args.end(), keys.begin(), keys.end());
            program_.xdotool(args);
            display_.waitForChange(before, 5s);
        }
        display_.settle();
        return display_.screenshot(screenshotPath(prefix_ + shot));
    }

    const testsupport::XvfbServer& display_;
    WindowProgram& program_;
    std::string window_;
    std::string prefix_;
    Area area_;
    Area root_;
    testsupport::Rgb colour_;
};

bool insideVertically(const Area& row, const Area& window) {
    return row.y >= window.y && row.y + row.height <= window.y + window.height;
}

// One server of twenty devices on a display with openbox, the main window active.
class ProgramTreeKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
        ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
        run.program->xdotool({"windowactivate", "--sync", run.window});
        ASSERT_TRUE(highlight.calibrate()) << "no highlighted root row";
    }
    WindowRun run{hub("Test Hub", 20, 101), 120, "", testsupport::WindowManager::openbox};
    Highlight highlight{run.display, *run.program, run.window,
                        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

}  // namespace

TEST_F(ProgramTreeKeys, DownPastTheLastVisibleRowScrollsAndReturnUsesTheRowShown) {
    // Root, server, Device 01 .. Device 03: still in the first view.
    const std::optional<Area> early = highlight.after({"Down", "Down", "Down", "Down"}, "down4");
    ASSERT_TRUE(early) << "no highlight after four rows";
    // Nine more rows down, far below the last row the window showed at first: Device 12.
    const std::optional<Area> late = highlight.after(
        {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"}, "down13");
    ASSERT_TRUE(late) << "the highlight left the window";
    EXPECT_TRUE(insideVertically(*late, highlight.area()));
    EXPECT_GT(late->y, early->y);
    highlight.after({"Return"}, "down13-return");
    EXPECT_TRUE(run.sim.waitRecords("ATTACH local=", 1, 30s)) << run.program->process().stderrText();
    EXPECT_TRUE(run.program->waitUsed(112, true)) << "Return used another device than the one shown";
}

TEST_F(ProgramTreeKeys, EndThenReturnUsesTheLastDeviceInView) {
    const std::optional<Area> last = highlight.after({"End"}, "end");
    ASSERT_TRUE(last) << "End left the highlight out of view";
    EXPECT_TRUE(insideVertically(*last, highlight.area()));
    // The last row sits at the bottom of the view.
    EXPECT_GT(last->y + last->height, highlight.area().y + highlight.area().height - 2 * highlight.rootRow().height);
    highlight.after({"Return"}, "end-return");
    EXPECT_TRUE(run.sim.waitRecords("ATTACH local=", 1, 30s)) << run.program->process().stderrText();
    EXPECT_TRUE(run.program->waitUsed(120, true));
}

TEST(ProgramTreeKeysTwoServers, ActivatedAgainAfterTheCurrentRowWentTheKeysMoveAVisibleHighlight) {
    testsupport::XvfbServer display{testsupport::WindowManager::openbox};
    if (display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    TestServerProcess alpha, beta;
    ASSERT_TRUE(alpha.start(hub("Alpha Hub", 3, 11)));
    ASSERT_TRUE(beta.start(hub("Beta Hub", 2, 21)));
    SimProcess sim;
    FakeTools tools;
    tools.setLoadedVersion("2.0.3");
    WindowProgram program(display,
                          "[General]\nAutoFind=0\n[Settings]\nManualHubs=127.0.0.1:" + std::to_string(alpha.port()) +
                              ",127.0.0.1:" + std::to_string(beta.port()) + "\n",
                          sim, tools);
    ASSERT_TRUE(program.started() && sim.ready());
    const std::string window = program.waitWindow("^Quorvane Client$", 60s);
    ASSERT_FALSE(window.empty()) << program.process().stderrText();
    ASSERT_TRUE(program.waitUsed(22, false) && program.waitUsed(13, false));
    program.xdotool({"windowactivate", "--sync", window});
    Highlight highlight(display, program, window, "activated-again");
    ASSERT_TRUE(highlight.calibrate());

    // The current row is a device of Beta Hub (the last row), which then stops.
    ASSERT_TRUE(highlight.after({"End"}, "end"));
    beta.stop();
    ASSERT_TRUE(testsupport::waitFor([&] { return !program.device(22); }, 30s));

    // Another window takes the keyboard; then the main window again.
    testsupport::ChildProcess other;
    ASSERT_TRUE(other.start("/usr/bin/xlogo", {}, {{"DISPLAY", display.display()}}));
    const std::string logo = display.waitWindow("^xlogo$", 20s);
    ASSERT_FALSE(logo.empty());
    program.xdotool({"windowactivate", "--sync", logo});
    program.xdotool({"windowactivate", "--sync", window});
    const std::optional<Area> back = highlight.after({}, "activated");
    ASSERT_TRUE(back) << "nothing highlighted in the window activated again";
    const std::optional<Area> moved = highlight.after({"Down"}, "activated-down");
    ASSERT_TRUE(moved) << "the arrow key left nothing highlighted";
    EXPECT_GT(moved->y, back->y);
    other.signal(SIGTERM);
}

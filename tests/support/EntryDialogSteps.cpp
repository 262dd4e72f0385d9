/*
 * Drives the program's windows through xdotool and the display helper. Windows are told apart by
 * comparing window lists taken before and after a step, and matched by an anchored title pattern.
 * The list that `add` returns is what `expectMessage` compares against.
 */
#include "support/EntryDialogSteps.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace testsupport {

namespace {
// Anchored at both ends, so only a window with exactly this title counts.
const char* const kBoxTitle = "^Quorvane Client$";
}

std::vector<std::string> EntryDialogSteps::add(const std::string& dialog, const std::string& text, bool confirm) {
    run_.program->xdotool({"windowactivate", "--sync", dialog});
    // Taken before Alt+A so the prompt can be found as the one titled window missing from this
    // list.
    const std::vector<std::string> before = run_.display.windows("");
    run_.program->xdotool({"key", "alt+a"});
    EXPECT_FALSE(run_.display.waitForNewWindow(before, kBoxTitle).empty()) << "no prompt for " << text;
    // Select-all and then BackSpace clears any text already in the field; keys are sent 100 ms
    // apart.
    run_.program->xdotool({"key", "--delay", "100", "ctrl+a", "BackSpace"});
    if (!text.empty()) run_.program->xdotool({"type", "--delay", "30", text});
    // Taken while the prompt is up, so the message box that follows is new relative to this list,
    // but the prompt itself is not.
    const std::vector<std::string> withPrompt = run_.display.windows("");
    run_.program->xdotool({"key", confirm ? "Return" : "Escape"});
    return withPrompt;
}

void EntryDialogSteps::expectMessage(const std::vector<std::string>& before, const std::string& expected,
                                     const std::string& shot) {
    const std::string box = run_.display.waitForNewWindow(before, kBoxTitle);
    ASSERT_FALSE(box.empty()) << "no message for " << expected;
    const std::vector<AccessibleNode> nodes = reader_.waitWindowWith("", "label", expected, 20s, "alert");
    EXPECT_FALSE(nodes.empty()) << "no message saying " << expected;
    if (!shot.empty()) {
        run_.display.settle();
        EXPECT_TRUE(run_.display.screenshot(screenshotPath(shot)));
    }
    run_.program->xdotool({"windowactivate", "--sync", box});
    run_.program->xdotool({"key", "Return"});
    // Passes once exactly one window with the box title is left, after Return closed the message.
    EXPECT_TRUE(waitFor([&] { return run_.display.windows(kBoxTitle).size() == 1; }, 20s)) << "the message box stayed";
}

void EntryDialogSteps::click(const AccessibleNode& node) {
    // Aims at the node's centre; for example, x 100 with width 50 gives 125.
    run_.program->xdotool({"mousemove", "--sync", std::to_string(node.x + node.width / 2),
                           std::to_string(node.y + node.height / 2)});
    run_.program->xdotool({"click", "1"});
}

}  // namespace testsupport

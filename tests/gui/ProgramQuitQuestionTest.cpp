// The question before quitting while a device is in use, as a user meets it under a window manager
// (openbox): the device used with Return, Exit from the root menu, then the question answered by a key or
// closed. Escape, Return (No is the default answer) and the close box keep the client running with the
// device attached: the driver sees neither a detach nor a logout before a marker sent afterwards through
// the driver channel. Yes ends the client: the device is detached first and the driver logged out.
// Screenshots: <build>/screenshots/quit-question-*.png.
#include <gtest/gtest.h>

#include "support/WindowProgram.h"

using namespace std::chrono_literals;
using testsupport::screenshotPath;

namespace {

constexpr uint32_t kStick = 9;

const std::vector<std::string> kServer = {"--push-records", "--name", "Test Hub", "--device-ext",
                                          "address=9,vid=1,pid=2,product=Stick"};

// The program on a display with openbox, its device used from the keyboard.
class ProgramQuitQuestion : public ::testing::Test {
protected:
    void SetUp() override {
        if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
        ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
        WindowProgram& program = *run.program;
        program.xdotool({"windowactivate", "--sync", run.window});
        program.xdotool({"key", "--delay", "200", "End", "Return"});  // the device is the last node
        ASSERT_TRUE(run.sim.waitRecords("ATTACH local=", 1, 30s)) << program.process().stderrText();
        ASSERT_TRUE(program.waitUsed(kStick, true));
    }

    // Exit from the root menu (its last item); the question's window, or "" when none showed.
    std::string exitAndWaitForQuestion() {
        WindowProgram& program = *run.program;
        if (!program.openMenu(run.window, {"Home"})) return "";
        const std::vector<std::string> before = run.display.windows("");
        program.xdotool({"key", "Up", "Return"});
        const std::string question = run.display.waitForNewWindow(before, "^Quorvane Client$");
        if (!question.empty()) program.xdotool({"windowactivate", "--sync", question});
        run.display.settle();
        return question;
    }

    WindowRun run{kServer, kStick, "", testsupport::WindowManager::openbox};
};

// How the question is left without answering Yes.
struct KeepCase {
    const char* name;
    std::vector<std::string> keys;  // pressed with the question active
};
void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.name; }

class ProgramQuitQuestionKeeps : public ProgramQuitQuestion, public ::testing::WithParamInterface<KeepCase> {};

}  // namespace

TEST_P(ProgramQuitQuestionKeeps, TheClientAndItsDevice) {
    const KeepCase& c = GetParam();
    WindowProgram& program = *run.program;
    const std::string question = exitAndWaitForQuestion();
    ASSERT_FALSE(question.empty()) << "no question";
    EXPECT_TRUE(run.display.screenshot(screenshotPath(std::string("quit-question-before-") + c.name)));
    std::vector<std::string> keys = {"key", "--delay", "200"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    program.xdotool(keys);
    ASSERT_TRUE(testsupport::waitFor([&] { return run.display.windows("^Quorvane Client$").size() == 1; }, 20s))
        << "the question stayed";

    // A driver command sent now reaches the driver after anything the answer set off.
    EXPECT_EQ(program.send("EVT,<StringPayload eventId=\"63\" string=\"DRIVER,after-question\"/>"), "OK\n");
    ASSERT_TRUE(run.sim.waitRecords("COMMAND after-question", 1, 20s)) << program.process().stderrText();
    EXPECT_EQ(run.sim.countRecords("DETACH"), 0);
    EXPECT_EQ(run.sim.countRecords("LOGOUT"), 0);
    EXPECT_TRUE(program.process().running());
    EXPECT_TRUE(program.waitUsed(kStick, true));
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath(std::string("quit-question-after-") + c.name)));
}

const KeepCase kKeepCases[] = {
    {"Escape", {"Escape"}},
    {"Return", {"Return"}},         // No is the default button
    {"CloseBox", {"alt+F4"}},       // openbox closes the active window
};

INSTANTIATE_TEST_SUITE_P(Answers, ProgramQuitQuestionKeeps, ::testing::ValuesIn(kKeepCases),
                         [](const ::testing::TestParamInfo<KeepCase>& info) { return info.param.name; });

TEST_F(ProgramQuitQuestion, YesDetachesTheDeviceAndEndsTheClient) {
    WindowProgram& program = *run.program;
    const std::string question = exitAndWaitForQuestion();
    ASSERT_FALSE(question.empty()) << "no question";
    program.xdotool({"key", "alt+y"});
    EXPECT_TRUE(run.sim.waitRecords("DETACH local=", 1, 30s)) << program.process().stderrText();
    EXPECT_TRUE(run.sim.waitRecords("LOGOUT", 1, 30s));
    EXPECT_EQ(program.process().wait(30s), 0);
}

// The service-mode program with the stand-in driver, driven by custom commands as a script sends them:
// "DRIVER,<text>" reaches the kernel driver (the bridge is created for it) and "USER,<text>" switches the
// client's driver message tracing, both only from root or the client's own user.
#include <gtest/gtest.h>

#include "foundation/EventIds.h"
#include "foundation/StringPayload.h"
#include "support/RawEndpoint.h"
#include "support/TextCount.h"
#include "support/UsbServiceRun.h"

using namespace std::chrono_literals;

namespace {

std::string customCommand(const std::string& text) {
    return "EVT," + StringPayload(wxString::FromUTF8(text)).toXML(EVT_CUSTOM_COMMAND).utf8_string();
}

std::vector<std::string> driverCommands(const SimProcess& sim) {
    std::vector<std::string> commands;
    for (const std::string& line : sim.records())
        if (line.rfind("COMMAND ", 0) == 0) commands.push_back(line.substr(8));
    return commands;
}

using Commands = std::vector<std::string>;

// The service on the stand-in driver (a current one loaded), finding no servers.
class ProgramDriverCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(run.ready()) << run.failure();
        ASSERT_TRUE(program.startServing()) << program.diagnostics();
    }
    void TearDown() override { program.stop(); }
    // Exit status and answer line of "Quorvane -t <text>".
    std::pair<int, std::string> command(const std::string& text) {
        const testsupport::ServiceProgram::Sent sent = program.send(text);
        return {sent.status, sent.line()};
    }

    testsupport::UsbServiceRun run{{{}, "[General]\nAutoFind=0\n"}};
    SimProcess& sim = run.driver();
    testsupport::ServiceProgram& program = run.service();
};

}  // namespace

TEST_F(ProgramDriverCommand, DriverCommandsReachTheDriverOnlyFromTheOwner) {
    EXPECT_EQ(sim.countRecords("CONNECTED"), 0) << "no bridge before it is needed";

    EXPECT_EQ(command(customCommand("driver,hello")), std::make_pair(0, std::string("OK")));
    ASSERT_TRUE(sim.waitRecords("COMMAND hello", 1, 20s)) << program.logText();
    EXPECT_EQ(sim.countRecords("LOGIN version=2"), 1) << "the bridge was created for the command";

    EXPECT_EQ(command(customCommand("DRIVER,")), std::make_pair(0, std::string("OK")));
    const std::string viaPipes = RawEndpoint::pipeExchange(program.base(), program.base() + "_response",
                                                           customCommand("DRIVER,from the pipes"));
    EXPECT_EQ(viaPipes.rfind("ERROR:", 0), 0u) << viaPipes;
    EXPECT_EQ(command(customCommand("Driver,last")).first, 0);
    ASSERT_TRUE(sim.waitRecords("COMMAND last", 1, 10s));
    EXPECT_EQ(driverCommands(sim), (Commands{"hello", "last"}));
}

TEST_F(ProgramDriverCommand, ClientCommandsSwitchDriverMessageTracing) {
    struct Step {
        const char* userCommand;
        const char* driverCommand;
        size_t traceLinesAfter;  // driver commands traced in the log so far
    };
    // The pipes cannot tell who sends: refused there (the first step below shows tracing still off).
    const std::string viaPipes = RawEndpoint::pipeExchange(program.base(), program.base() + "_response",
                                                           customCommand("USER,traceMsgs=on"));
    EXPECT_EQ(viaPipes.rfind("ERROR:", 0), 0u) << viaPipes;
    // The trace lines come in order, so a count reached after a traced command also proves that the
    // commands before it that should not be traced were not.
    const Step steps[] = {
        {"USER,traceMsgs=maybe", "one", 0},
        {"USER,TRACEMSGS=ON", "two", 1},
        {"user,tracemsgs=off", "three", 1},
        {"USER,traceMsgs=on", "four", 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.userCommand);
        EXPECT_EQ(command(customCommand(step.userCommand)).first, 0);
        EXPECT_EQ(command(customCommand(std::string("DRIVER,") + step.driverCommand)).first, 0);
        ASSERT_TRUE(sim.waitRecords(std::string("COMMAND ") + step.driverCommand, 1, 20s));
        testsupport::waitFor([&] { return testsupport::countOf(program.logText(), "u->d:52") >= step.traceLinesAfter; }, 10s);
        EXPECT_EQ(testsupport::countOf(program.logText(), "u->d:52"), step.traceLinesAfter) << program.logText();
    }
}

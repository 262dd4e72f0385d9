// The desktop program under a private Xvfb display with two test servers and a one-second ping interval:
// by keyboard (xdotool) the root menu's About, the about box's Statistics, the latency graph with one
// coloured line per server, "Log to file" filling the statistics file in the documents folder (pinned
// through HOME and the user-dirs file), and a server that stops losing its line. Screenshots are saved
// under <build>/screenshots/ to be looked at.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <set>
#include <sstream>

#include <tinyxml2.h>

#include "support/WindowProgram.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::screenshotPath;

namespace {
// The ids of the connections that the program has connected now.
std::set<int> connectionIds(WindowProgram& program) {
    std::set<int> ids;
    tinyxml2::XMLDocument document;
    if (document.Parse(program.send("GET CLIENT STATE").c_str()) != tinyxml2::XML_SUCCESS || !document.RootElement())
        return ids;
    for (auto* server = document.RootElement()->FirstChildElement("server"); server;
         server = server->NextSiblingElement("server"))
        if (auto* connection = server->FirstChildElement("connection"))
            if (connection->IntAttribute("state") & 1) ids.insert(connection->IntAttribute("connectionId", -1));
    return ids;
}

// Lines of the statistics file per connection name.
std::map<std::string, int> linesByName(const std::string& path) {
    std::map<std::string, int> counts;
    std::istringstream in(testsupport::readFile(path));
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find(','), second = line.find(',', first + 1);
        if (first != std::string::npos && second != std::string::npos)
            ++counts[line.substr(first + 1, second - first - 1)];
    }
    return counts;
}
}  // namespace

TEST(ProgramStatistics, AboutStatisticsGraphAndFileByKeyboard) {
    testsupport::XvfbServer display;
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    TestServerProcess alpha, beta;
    ASSERT_TRUE(alpha.start({"--name", "Alpha", "--serial", "SER-ALPHA"}));
    ASSERT_TRUE(beta.start({"--name", "Beta", "--serial", "SER-BETA"}));
    SimProcess sim;
    FakeTools tools;
    tools.setLoadedVersion("2.0.3");
    testsupport::TempDir config;
    const std::string userDirs = config.file("user-dirs.dirs");
    testsupport::writeFile(userDirs, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    WindowProgram program(display,
                          "[General]\nAutoFind=0\n[Transport]\nPingInterval=1\n[Settings]\nManualHubs=127.0.0.1:" +
                              std::to_string(alpha.port()) + ",127.0.0.1:" + std::to_string(beta.port()) + "\n",
                          sim, tools, {{"XDG_CONFIG_HOME", config.path()}});
    ASSERT_TRUE(program.started() && sim.ready());
    const std::string csv = program.home() + "/Papers/qv_statistics.csv";
    ASSERT_EQ(mkdir((program.home() + "/Papers").c_str(), 0755), 0);
    const std::string window = program.waitWindow("^Quorvane Client$", 60s);
    ASSERT_FALSE(window.empty()) << program.process().stderrText();
    ASSERT_TRUE(testsupport::waitFor([&] { return connectionIds(program).size() == 2; }, 30s))
        << program.send("GET CLIENT STATE");
    EXPECT_NE(program.send("VERSION").find("5.4.7"), std::string::npos);  // the about box's version

    // Root menu, About (the item above the separator before Exit).
    ASSERT_TRUE(program.openMenu(window, {"Home"}));
    program.xdotool({"key", "--delay", "300", "Up", "Up", "Return"});
    const std::string about = program.waitWindow("^About$", 20s);
    ASSERT_FALSE(about.empty());
    display.settle();
    EXPECT_TRUE(display.screenshot(screenshotPath("about-box")));

    // Statistics: the about box closes, the statistics window opens.
    program.xdotool({"windowfocus", "--sync", about});
    program.xdotool({"key", "--delay", "200", "Tab", "space"});
    const std::string statistics = program.waitWindow("^Statistics$", 20s);
    ASSERT_FALSE(statistics.empty());
    EXPECT_TRUE(program.xdotool({"search", "--onlyvisible", "--name", "^About$"}).empty());

    // Log to file (the focused check box): lines of both connections; the graph shows both by then.
    program.xdotool({"windowfocus", "--sync", statistics});
    program.xdotool({"key", "space"});
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const auto counts = linesByName(csv);
            return counts.count("Alpha") && counts.at("Alpha") >= 3 && counts.count("Beta") && counts.at("Beta") >= 3;
        },
        30s))
        << testsupport::readFile(csv);
    EXPECT_TRUE(display.screenshot(screenshotPath("statistics-two-servers")));

    // One server stops: its line and legend row go.
    beta.stop();
    ASSERT_TRUE(testsupport::waitFor([&] { return connectionIds(program).size() < 2; }, 30s));
    const int betaLines = linesByName(csv)["Beta"], alphaLines = linesByName(csv)["Alpha"];
    EXPECT_TRUE(testsupport::waitFor([&] { return linesByName(csv)["Alpha"] >= alphaLines + 2; }, 30s));
    EXPECT_EQ(linesByName(csv)["Beta"], betaLines);
    EXPECT_TRUE(display.screenshot(screenshotPath("statistics-one-server")));
}

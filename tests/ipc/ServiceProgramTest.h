// Base of the tests that run the program as a background service and talk to it with "Quorvane -t": a
// private directory for the command-interface paths, home and files, and the sender.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

class ServiceProgramTest : public ::testing::Test {
protected:
    // No display; the endpoints and home inside the test's own directory.
    std::map<std::string, std::string> env() const {
        return {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QV_IPC_PATH", base()}, {"HOME", dir.path()}};
    }
    std::string base() const { return dir.file("qvc"); }

    struct Sent {
        int status;
        std::string err;  // the answer: "-t" prints it on standard error
    };
    // Runs "Quorvane -t <command>" (plus `extra` arguments) to its end.
    Sent sendCommand(const std::string& command, const std::vector<std::string>& extra = {}) {
        testsupport::ChildProcess sender;
        std::vector<std::string> args = {"-t", command};
        args.insert(args.end(), extra.begin(), extra.end());
        int status = sender.run(testsupport::programPath("Quorvane"), args, env(), std::chrono::seconds(20));
        return {status, sender.stderrText()};
    }

    testsupport::TempDir dir;
};

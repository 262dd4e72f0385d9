// Base of the tests that run the program as a background service and talk to it with "Quorvane -t": a
// private directory for the command-interface paths, home and files, and the service in it (see
// ServiceProgram; not started until the test says so).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/ServiceProgram.h"

class ServiceProgramTest : public ::testing::Test {
protected:
    using Sent = testsupport::ServiceProgram::Sent;

    // No display; the endpoints and home inside the test's own directory.
    const std::map<std::string, std::string>& env() const { return service.environment(); }
    std::string base() const { return service.base(); }
    // Runs "Quorvane -t <command>" (plus `extra` arguments) to its end.
    Sent sendCommand(const std::string& command, const std::vector<std::string>& extra = {}) const {
        return service.send(command, extra);
    }

    testsupport::TempDir dir;
    testsupport::ServiceProgram service{dir};
};

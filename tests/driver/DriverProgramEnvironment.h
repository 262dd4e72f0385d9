// The environment of a service-mode program in the driver tests: no display, the command-interface paths
// and home in the test's own directory, the fake system tools first on PATH and the stand-in driver's
// socket.
#pragma once

#include <map>
#include <string>

#include "support/FakeTools.h"
#include "driver/SimProcess.h"
#include "support/ChildProcess.h"

std::map<std::string, std::string> driverProgramEnvironment(const testsupport::TempDir& dir, const SimProcess& sim,
                                                            const FakeTools& tools);

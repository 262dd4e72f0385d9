// The service-mode program writes the log records of its worker threads at once: the command interface's
// thread logs each request and then hands it to the main thread as an event; the line is in the log file
// as soon as the answer is back (a record left to the main loop's idle time used to wait there for
// seconds, or to the exit).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/ServiceProgramTest.h"

using namespace std::chrono_literals;

namespace {
class ProgramWorkerLog : public ServiceProgramTest {};
}  // namespace

TEST_F(ProgramWorkerLog, ARequestLineIsInTheFileWhenItsAnswerIsBack) {
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    for (int round = 1; round <= 5; ++round) {
        const std::string marker = "NO-SUCH-COMMAND-" + std::to_string(round);
        EXPECT_NE(sendCommand(marker).err.find("Unknown IPC request"), std::string::npos);
        // The record is made before the request is handed on; 100 ms is slack for a loaded machine.
        EXPECT_TRUE(service.waitForLog("IPC request: " + marker, 100ms)) << service.logText();
    }
}

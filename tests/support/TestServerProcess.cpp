/*
 * Starts a line-printing peer and takes its port from a "LISTENING <port>" line when one appeared.
 */
#include "support/TestServerProcess.h"

#include <cstdlib>

bool TestServerProcess::start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(QV_BUILD_DIR) + "/tools/qv-test-server", "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    return startProgram(argv, "LISTENING ");
}

bool TestServerProcess::startProgram(const std::vector<std::string>& argv, const std::string& readyText,
                                     std::chrono::milliseconds timeout) {
    if (!PeerProcess::startProgram(argv, readyText, timeout)) return false;
    const int listening = indexOf("LISTENING ");
    if (listening < 0) return true;
    // substr(10) skips "LISTENING ", so "LISTENING 40123" gives 40123; text atoi cannot read gives
    // 0, and thus false.
    port_ = std::atoi(lines()[size_t(listening)].substr(10).c_str());
    return port_ > 0;
}

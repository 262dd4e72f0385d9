#include "support/XvfbServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

XvfbServer::XvfbServer(WindowManager windowManager) {
    // Xvfb picks a free display itself and writes its number to the file given with -displayfd.
    TempDir scratch;
    std::string numberFile = scratch.file("display");
    int fd = open(numberFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    std::string fdText = std::to_string(fd);
    server_.dieWithTestProcess();  // also when a test program keeps its display until it exits
    bool started = server_.start("/usr/bin/Xvfb", {"-displayfd", fdText, "-screen", "0", "1024x768x24", "-nolisten",
                                                   "tcp", "-noreset"});
    close(fd);
    if (!started) return;
    std::string number;
    waitFor(
        [&] {
            number = readFile(numberFile);
            return !number.empty() && number.back() == '\n';
        },
        std::chrono::seconds(10));
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (!number.empty()) display_ = ":" + number;
    if (!display_.empty() && windowManager == WindowManager::openbox && !startWindowManager()) display_.clear();
}

bool XvfbServer::startWindowManager() {
    // openbox runs its start-up command once it manages the screen: the file it makes is the ready event.
    const std::string ready = windowManagerHome_.file("wm-ready");
    windowManager_.dieWithTestProcess();
    if (!windowManager_.start("/usr/bin/openbox", {"--sm-disable", "--startup", "/usr/bin/touch " + ready},
                              {{"DISPLAY", display_}, {"HOME", windowManagerHome_.path()},
                               {"XDG_CONFIG_HOME", windowManagerHome_.file("config")}}))
        return false;
    return waitFor([&] { return access(ready.c_str(), F_OK) == 0; }, std::chrono::seconds(20));
}

XvfbServer::~XvfbServer() {
    if (windowManager_.pid() > 0) {
        windowManager_.signal(15);
        windowManager_.wait(std::chrono::seconds(5));
    }
    server_.signal(15);
    server_.wait(std::chrono::seconds(5));
}

bool XvfbServer::screenshot(const std::string& pngPath) const {
    if (display_.empty()) return false;
    ChildProcess shot;
    return shot.run("/usr/bin/import", {"-display", display_, "-window", "root", pngPath}) == 0;
}

}  // namespace testsupport

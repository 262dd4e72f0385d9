/*
 * Starts the private accessibility bus, then the registry daemon on it with the bus's environment
 * plus the X display, and waits until the registry reports that it is running or exits.
 */
#include "support/AccessibilityBus.h"

namespace testsupport {

namespace {
const char* const kNoSessionBus = "unix:path=/nonexistent/qv-test-no-session-bus";
}  // namespace

std::map<std::string, std::string> AccessibilityBus::environment() const {
    return {{"AT_SPI_BUS_ADDRESS", address()}, {"NO_AT_BRIDGE", "0"}, {"DBUS_SESSION_BUS_ADDRESS", kNoSessionBus}};
}

bool AccessibilityBus::start(const std::string& display) {
    if (!bus_.start()) return false;
    std::map<std::string, std::string> env = environment();
    env["DISPLAY"] = display;
    if (!registry_.start("/usr/libexec/at-spi2-registryd", {"--use-gnome-session=false"}, env)) return false;
    // Programs register with it when they start: it must own its name first.
    return waitFor(
        [&] {
            // waitFor polls this every 20 ms, and the wait also ends when the registry dies, so
            // the final running() check turns an early exit into false.
            return (registry_.stdoutText() + registry_.stderrText()).find("is running") != std::string::npos ||
                   !registry_.running();
        },
        std::chrono::seconds(20)) &&
           registry_.running();
}

}  // namespace testsupport

/*
 * Starts a D-Bus daemon of the test's own. start writes a bus configuration into the temporary
 * directory, launches dbus-daemon in the foreground with it, and waits until its listening socket
 * exists.
 */
#include "support/PrivateBus.h"

#include <sys/stat.h>

namespace testsupport {

bool PrivateBus::start() {
    const std::string config = dir_.file("bus.conf");
    // The policy lets any client own any name, send to any destination and eavesdrop, so every
    // test peer can take its names and watch traffic.
    writeFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>" + kind_ + "</type>\n"
              "  <listen>unix:path=" + dir_.file("bus") + "</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n"
              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "    <allow eavesdrop=\"true\"/>\n"
              "    <allow own=\"*\"/>\n"
              "  </policy>\n"
              "</busconfig>\n");
    // With --nofork the daemon process is the child itself, so killing the child ends the bus.
    // --nopidfile writes no pid file.
    if (!daemon_.start("/usr/bin/dbus-daemon", {"--config-file=" + config, "--nofork", "--nopidfile"})) return false;
    const std::string socket = dir_.file("bus");
    // The socket file appearing is the readiness signal; start returns false when it is absent
    // after 10 seconds.
    return waitFor([&] {
        struct stat st {};
        return ::stat(socket.c_str(), &st) == 0;
    }, std::chrono::seconds(10));
}

}  // namespace testsupport

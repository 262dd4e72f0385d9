// SystemTools: where the system tools that the service installer and the administrator prompt run are
// taken from. A process running as root runs them from their fixed system paths ("/bin/cp",
// "/bin/launchctl", "/usr/bin/osascript"), never through PATH, which a user's environment may have put
// first; any other user's process finds them on PATH. The fixed paths take the same root prefix as the
// installer's system folders (QV_SERVICE_ROOT, which only tests set; OSXService::underRoot).
// Stateless; any thread.
#pragma once

#include <string>

class SystemTools {
public:
    // The argv[0] to run `tool` ("cp", "launchctl" or "osascript") with; any other name is returned as given.
    static std::string path(const std::string& tool);
};

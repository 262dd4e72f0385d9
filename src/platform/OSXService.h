// OSXService: installs the client as the system's background daemon ("-i"), starts and stops that daemon
// through launchctl and removes its definition ("-u", "-w").
//
// Stateless: every operation is static and reports its outcome once through `output` (the core's response
// output). The installed state lives in the file system: the bundle under /Applications and the daemon
// definition under /Library/LaunchDaemons. Both fixed places take the root prefix named by the environment
// variable QV_SERVICE_ROOT (unset: "/"), which only tests set; the definition's text never names the prefix.
// cp and launchctl run through ToolRunner with argument vectors (no shell).
//
// Threading: main thread, during a one-shot command-line run; every tool is waited for.
#pragma once

#include <functional>
#include <string>

#include <wx/string.h>

class OSXService {
public:
    using Output = std::function<void(const wxString&)>;

    static constexpr const char* definitionPath = "/Library/LaunchDaemons/com.quorvane.qvclient.plist";
    static constexpr const char* label = "com.quorvane.qvclient";
    static constexpr const char* bundleName = "Quorvane.app";
    static constexpr const char* installedBundle = "/Applications/Quorvane.app";
    static constexpr const char* installedProgram = "/Applications/Quorvane.app/Contents/MacOS/Quorvane";

    // True when this process may install, start, stop or remove the service (it runs as root); otherwise
    // prints "Please run with sudo". Callers check it before acting at all, so a refused switch changes
    // nothing (no running client is asked to exit).
    static bool mayChangeService(const Output& output);
    // Copies the bundle to /Applications when the program runs from elsewhere (the copy is then made
    // root-owned and not writable by group or others) and writes the daemon definition (root, group 0,
    // mode 0644). `configPath` ("" for none) becomes the daemon's "--config=" argument; it must be a file
    // that only root can change. True when the definition was written. Does not start the daemon.
    static bool install(const wxString& configPath, const Output& output);
    // "launchctl load -w <definition>"; true when launchctl ended with status 0 (the success text printed).
    static bool start(const Output& output);
    // "launchctl unload -w <definition>"; true when launchctl ended with status 0 (nothing printed).
    static bool stop(const Output& output);
    // Deletes the definition; a missing one counts as removed. False when it exists and cannot be deleted.
    static bool remove(const Output& output);

    // The definition's text for a configuration path ("" for none): the fifteen-line template.
    static std::string definitionText(const wxString& configPath);
    // A fixed path under the root prefix.
    static std::string underRoot(const std::string& path);
    // The bundle of a program path: up to and including the first "Quorvane.app"; "" when there is none.
    static std::string bundleOf(const std::string& programPath);
};

// DriverInstaller: installs, checks and removes the kernel driver of the virtual USB host controller.
//
// The driver is carried inside the program as installer packages (CarriedDriverPackages). A package is
// written into a fresh private temporary directory (mode 0700, file created exclusively), checked against
// its known digest, handed to the system's installer and removed afterwards. System tools (kextstat,
// installer, kextunload, open, osascript, rm, sync) run through ToolRunner with argument vectors.
//
// Which driver counts as installed is the platform's (InstalledDriver): on macOS the kernel extension that
// kextstat lists, which a package installs or upgrades; elsewhere the stand-in driver at its socket, which
// nothing installs: the check only tells whether the bridge can bind now. The driver switches ("-d", "-x",
// "-y") always run the macOS tools.
//
// Output: texts for the user go to `output` (the core's replies to the user; logged when empty); message
// boxes as EVT_DISPLAY_SINGLE_MESSAGE_BOX; log records at message level.
// Threading: main thread; every operation blocks while its tools run.
#pragma once

#include <functional>

#include <wx/string.h>

#include "platform/InstalledDriver.h"

using ResponseOutput = std::function<void(const wxString&)>;

class DriverInstaller {
public:
    static constexpr const char* bundleId = "com.quorvane.qvhcd";
    static constexpr const char* packageFileName = "osxdriver.pkg";
    static constexpr const char* driverClassName = "com_quorvane_qvhcd";  // the driver's service class

    // The loaded driver's version from kextstat; "" when none is loaded or kextstat cannot run.
    static wxString getInstalledDriverVersion();
    // The version of the carried package for this system.
    static wxString getCarriedDriverVersion();
    // Parses kextstat's output: the text in the last line's first parentheses ("" when none). No I/O.
    static wxString parseKextstatOutput(const std::string& output);

    // True when the bridge may bind to the driver now; installs or upgrades it first when needed (a kernel
    // extension), or finds the stand-in driver's socket (false when there is none, logged).
    static bool ensureLatestDriverInstalled(bool quiet, const ResponseOutput& output);
    // "-d": extract and run the installer without prompts. True only when the installer succeeded.
    static bool quietExtractAndInstallDrivers(const ResponseOutput& output);
    // "-x": extract the package into a fresh private directory and say where. True on success.
    static bool completelyExtractDrivers(const ResponseOutput& output);
    // "-y": remove the driver bundles and unload the driver. True when every step succeeded.
    static bool uninstallDrivers(const ResponseOutput& output);

    // Writes the carried package into a new private directory under `baseDir` (the temporary directory
    // when empty) and checks its digest. Returns 0 and the directory in `directory`, else an errno value
    // (EBADMSG when the written file does not match the package's digest).
    static int extractDriversFromBinary(const wxString& baseDir, wxString* directory);
    // Removes the package file and its private directory.
    static void removeExtracted(const wxString& directory);

    // The directory under which packages are extracted (tests move it; empty = the system's temp dir).
    static void setTempBase(const wxString& directory);
    // Which driver ensureLatestDriverInstalled looks for (tests choose; default InstalledDriver::systemKind).
    static void setDriverKind(InstalledDriver::Kind kind);
};

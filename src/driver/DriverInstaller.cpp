/*
 * Compares the version of the driver that kextstat lists with the package carried in the binary,
 * and installs, upgrades or removes the driver with system tools. A package is written into a new
 * private temporary directory, read back and checked against its SHA-256 digest, handed to the
 * installer and then deleted; completelyExtractDrivers keeps it. Progress text goes to the
 * caller's output callback when there is one, else to the log, and errors for the user are posted
 * as error boxes on the event bus. The main window is hidden while the graphical installer runs.
 * The driver kind and the temporary base are process-wide settings, atomic or guarded by a mutex.
 */
#include "driver/DriverInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>

#include "driver/CarriedDriverPackages.h"
#include "foundation/EventBus.h"
#include "foundation/DottedVersion.h"
#include "foundation/MessageBoxEvent.h"
#include "platform/ToolRunner.h"
#include "platform/SystemTools.h"
#include "foundation/MessageBoxStyle.h"

namespace {

constexpr const char* programName = "Quorvane Client";
constexpr long errorBoxStyle = MessageBoxStyle::error;
constexpr size_t kextstatLineLimit = 1023;
const std::chrono::seconds shortToolTimeout(60);

std::mutex tempBaseMutex;
wxString tempBaseOverride;
// Atomic so that setDriverKind and ensureLatestDriverInstalled may run on different threads.
std::atomic<InstalledDriver::Kind> driverKind{InstalledDriver::systemKind};

// Progress text goes to the caller's callback when one is set, else to the log as a plain message.
void say(const ResponseOutput& output, const wxString& text) {
    if (output)
        output(text);
    else
        wxLogMessage("%s", text);
}

void showErrorBox(const wxString& text) {
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(text, errorBoxStyle));
}

wxString tempBase() {
    std::lock_guard<std::mutex> lock(tempBaseMutex);
    // An empty override means none: the system temporary directory is used.
    return tempBaseOverride.empty() ? wxFileName::GetTempDir() : tempBaseOverride;
}

std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }

wxString packagePath(const wxString& directory) { return directory + "/" + DriverInstaller::packageFileName; }

// Loops over short writes and retries after EINTR; a write of zero bytes counts as a failure, so
// the loop cannot spin.
bool writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads at most `limit` bytes of `path`; false on an error or when the file is larger.
bool readBack(const std::string& path, size_t limit, std::vector<unsigned char>* bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // One byte more than the limit is allocated, so a larger file fills the buffer and is caught
    // below; with limit 100, reading 101 bytes means the file is too large.
    bytes->assign(limit + 1, 0);
    size_t got = 0;
    for (;;) {
        const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        // Stops at end of file or once the buffer is full; a full buffer means at least limit + 1
        // bytes were read.
        if (n == 0 || got + static_cast<size_t>(n) == bytes->size()) {
            got += static_cast<size_t>(n);
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got > limit) return false;
    bytes->resize(got);
    return true;
}

int writePackage(const std::string& path, const CarriedPackage& package) {
    // O_EXCL and O_NOFOLLOW make the open fail instead of reusing or following an entry that
    // already exists at the path.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errno;
    const bool written = writeAll(fd, package.data, package.size);
    // errno is read before close() can change it; EIO is used when the write failed with errno
    // unset.
    const int writeError = written ? 0 : (errno ? errno : EIO);
    // A write error is returned first; a close error is returned only when every byte was written.
    if (close(fd) != 0 && written) return errno;
    return writeError;
}

// The installed version, or "" (`started` false when kextstat could not run).
wxString queryInstalledVersion(ToolResult* result) {
    *result = InstalledDriver::listKernelExtension(DriverInstaller::bundleId);
    // When kextstat did not start, the version is empty, and only result->started tells this apart
    // from a driver that is not listed.
    return result->started ? DriverInstaller::parseKextstatOutput(result->output) : wxString();
}

// The stand-in driver is the installed driver: nothing to install; its socket lets the bridge bind now.
bool standInDriverReady() {
    const std::string path = InstalledDriver::standInSocketPath(DriverInstaller::driverClassName);
    // For this kind nothing is installed or compared; the result depends only on whether the
    // socket for the driver's class name is present.
    if (InstalledDriver::standInPresent(path)) {
        wxLogMessage("Using the driver at %s", path);
        return true;
    }
    wxLogError("No driver is running: there is no driver socket at %s", path);
    return false;
}

}  // namespace

void DriverInstaller::setDriverKind(InstalledDriver::Kind kind) { driverKind = kind; }

// An empty directory brings back the system temporary directory.
void DriverInstaller::setTempBase(const wxString& directory) {
    std::lock_guard<std::mutex> lock(tempBaseMutex);
    tempBaseOverride = directory;
}

wxString DriverInstaller::getCarriedDriverVersion() { return CarriedDriverPackages::forThisSystem().version; }

wxString DriverInstaller::parseKextstatOutput(const std::string& output) {
    wxString version;
    size_t lineStart = 0;
    while (lineStart < output.size()) {
        size_t lineEnd = output.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = output.size();
        // Long lines are read in pieces of at most 1023 bytes, each piece on its own.
        for (size_t at = lineStart; at < lineEnd; at += kextstatLineLimit) {
            const std::string piece = output.substr(at, std::min(kextstatLineLimit, lineEnd - at));
            // Each piece that holds a '(' overwrites `version`, so the last such piece in the
            // output wins; the text is taken up to the next ')' or the end of the piece, so a line
            // holding "(2.3.1)" gives 2.3.1.
            const size_t open = piece.find('(');
            if (open == std::string::npos) continue;
            const size_t close = piece.find(')', open + 1);
            const std::string value = piece.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
            version = wxString::FromUTF8(value.c_str());
            // Bytes that are not valid UTF-8 convert to an empty string, so they are then taken as
            // 8-bit data to keep the version.
            if (version.empty() && !value.empty()) version = wxString::From8BitData(value.c_str());
        }
        lineStart = lineEnd + 1;
    }
    // Only trailing whitespace is trimmed; a line with no '(' leaves the version empty.
    version.Trim(true);
    return version;
}

wxString DriverInstaller::getInstalledDriverVersion() {
    ToolResult result;
    const wxString version = queryInstalledVersion(&result);
    // Only a kextstat that could not start is shown to the user; otherwise an empty version means
    // no driver is listed.
    if (!result.started)
        showErrorBox(wxString::Format("Determining installed driver failed, error %lu (%s)",
                                      static_cast<unsigned long>(result.startError), strerror(result.startError)));
    return version;
}

int DriverInstaller::extractDriversFromBinary(const wxString& baseDir, wxString* directory) {
    const CarriedPackage package = CarriedDriverPackages::forThisSystem();
    wxLogMessage(CarriedDriverPackages::isMacOS108() ? "Using OSX 10.8 driver" : "Using OSX 10.9+ driver");
    // With no package for this system, ENOENT is returned before any directory is created.
    if (!package.data) return ENOENT;
    std::string dirTemplate = utf8(baseDir.empty() ? tempBase() : baseDir) + "/qvdriver-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so dirTemplate holds the created directory's path from
    // here on.
    if (!mkdtemp(&dirTemplate[0])) return errno;  // mode 0700
    const std::string path = dirTemplate + "/" + packageFileName;
    int error = writePackage(path, package);
    std::vector<unsigned char> bytes;
    // The file is read back from disk and hashed, so the digest checked is that of the file the
    // installer will open; a file longer than package.size fails.
    if (error == 0 && !readBack(path, package.size, &bytes)) error = errno ? errno : EIO;
    if (error == 0 && CarriedDriverPackages::sha256Hex(bytes.data(), bytes.size()) != package.sha256Hex) {
        wxLogError("The extracted driver package does not match its known digest");
        error = EBADMSG;
    }
    const wxString created = wxString::FromUTF8(dirTemplate.c_str());
    // On any failure the package and the directory are removed, and `directory` is left unchanged.
    if (error != 0) {
        removeExtracted(created);
        return error;
    }
    *directory = created;
    return 0;
}

void DriverInstaller::removeExtracted(const wxString& directory) {
    if (directory.empty()) return;
    // The package is unlinked first because rmdir removes only an empty directory; errors of both
    // calls are ignored.
    unlink(utf8(packagePath(directory)).c_str());
    rmdir(utf8(directory).c_str());
}

bool DriverInstaller::ensureLatestDriverInstalled(bool quiet, const ResponseOutput& output) {
    if (driverKind.load() == InstalledDriver::Kind::StandIn) return standInDriverReady();
    const wxString installed = getInstalledDriverVersion();
    // An empty version covers both a driver that is not listed and a kextstat that did not start,
    // which was already shown as an error box.
    if (installed.empty()) {
        wxLogMessage("No drivers installed, I am installing new ones...");
        // Quiet mode runs the command-line installer through quietExtractAndInstallDrivers and
        // leaves the main window as it is.
        if (quiet) {
            wxLogMessage("%s drivers will be installed", programName);
            quietExtractAndInstallDrivers(output);
            return true;
        }
        say(output, wxString::Format("%s drivers will be installed", programName));
        bool result = false;
        wxString directory;
        const int error = extractDriversFromBinary(wxString(), &directory);
        if (error != 0) {
            showErrorBox(wxString::Format("Failed to extract %s drivers for installation, error %d", programName, error));
        } else {
            // The main window is hidden while `open -W` waits for the package installer to close;
            // it is shown again on every path below.
            Bus::postSignal<EVT_HIDE_MAINFRAME>();
            const ToolResult opened = ToolRunner::run({"open", "-W", utf8(packagePath(directory))});
            // The result is true once `open` started; the version read afterwards is only logged.
            if (opened.started) {
                wxLogMessage("Installed driver is now version %s", getInstalledDriverVersion());
                result = true;
            }
            // Deleted once `open -W` has returned, after the installer closed.
            removeExtracted(directory);
        }
        Bus::postSignal<EVT_DISPLAY_MAINFRAME>();
        return result;
    }
    const wxString carried = getCarriedDriverVersion();
    // Only an installed version that DottedVersion::versionLessThan orders below the carried one
    // leads to an upgrade; equal or later versions are kept.
    if (!DottedVersion::versionLessThan(installed, carried)) {
        wxLogMessage("Carried and installed driver are both version %s", installed);
        return true;
    }
    wxLogMessage("Installed drivers will be upgraded %s -> %s", installed, carried);
    // A 1.x driver is not upgraded in place: osascript asks for administrator rights to delete its
    // bundles, the user is asked to reboot, and false is returned.
    if (installed.StartsWith("1.")) {
        const std::string script = std::string("do shell script \"rm -r /Library/Extensions/qvhcd.kext;rm -r "
                                               "/System/Library/Extensions/qvhcd.kext;sync\" with prompt \"Updating ") +
                                   programName + " Driver\" with administrator privileges";
        ToolRunner::run({SystemTools::path("osascript"), "-e", script});
        showErrorBox("Please reboot your Mac to complete the installation");
        return false;
    }
    if (quiet) {
        quietExtractAndInstallDrivers(output);
        return true;
    }
    say(output, wxString::Format("%s drivers will be upgraded.", programName));
    Bus::postSignal<EVT_HIDE_MAINFRAME>();
    bool result = false;
    wxString directory;
    const int error = extractDriversFromBinary(wxString(), &directory);
    if (error != 0) {
        showErrorBox(wxString::Format("Failed to extract %s drivers for upgrading, error %d", programName, error));
    } else {
        ToolRunner::run({"open", "-W", utf8(packagePath(directory))});
        removeExtracted(directory);
        // The upgrade counts as done only when the version read after the installer closed equals
        // the carried one.
        const wxString now = getInstalledDriverVersion();
        wxLogMessage("Installed driver is now version %s", now);
        result = now == carried;
    }
    Bus::postSignal<EVT_DISPLAY_MAINFRAME>();
    return result;
}

// Extracts the package, runs the command-line installer on it and removes it again, reporting each
// step through `say`; true only when the installer started and succeeded.
bool DriverInstaller::quietExtractAndInstallDrivers(const ResponseOutput& output) {
    say(output, wxString::Format("%s --> OSX Driver Installation", programName));
    say(output, wxString::Format("%s --> Extracting driver to %s", programName, tempBase()));
    wxString directory;
    const int error = extractDriversFromBinary(wxString(), &directory);
    if (error != 0) {
        say(output, wxString::Format("%s --> Error %d", programName, error));
        return false;
    }
    const wxString path = packagePath(directory);
    say(output, wxString::Format("%s --> %s", programName, "installer -pkg \"" + path + "\" -target /"));
    // The package is removed once the installer has returned, whatever its outcome.
    const ToolResult installed = ToolRunner::run({"installer", "-pkg", utf8(path), "-target", "/"});
    removeExtracted(directory);
    // An installer that could not start and one that ended with a failing status are reported
    // apart; only the second carries the exit status.
    if (!installed.started) {
        say(output, wxString::Format("%s --> Error", programName));
        return false;
    }
    if (!installed.succeeded()) {
        say(output, wxString::Format("%s --> Error, the installer ended with status %d", programName,
                                     installed.exitStatus));
        return false;
    }
    say(output, wxString::Format("%s --> Success", programName));
    return true;
}

bool DriverInstaller::completelyExtractDrivers(const ResponseOutput& output) {
    wxString directory;
    const int error = extractDriversFromBinary(wxString(), &directory);
    if (error != 0) {
        say(output, wxString::Format("Failed to extract drivers, error %d", error));
        return false;
    }
    // The directory is kept here: the caller is told where the package lies.
    say(output, wxString::Format("Driver extracted to %s/%s", directory, packageFileName));
    return true;
}

bool DriverInstaller::uninstallDrivers(const ResponseOutput& output) {
    // The bundles are deleted, the file system is synced and the driver unloaded, each tool
    // bounded by shortToolTimeout; the result of sync is not checked.
    const ToolResult removed = ToolRunner::run(
        {"rm", "-rf", "/System/Library/Extensions/qvhcd.kext", "/Library/Extensions/qvhcd.kext"}, false, shortToolTimeout);
    ToolRunner::run({"sync"}, false, shortToolTimeout);
    const ToolResult unloaded = ToolRunner::run({"kextunload", "-b", bundleId}, false, shortToolTimeout);
    // The bundles must have been removed and kextunload must at least have started.
    bool ok = removed.succeeded() && unloaded.started;
    if (ok && !unloaded.succeeded()) {
        // kextunload also fails when the driver was not loaded; only a driver still loaded is a failure.
        ToolResult listed;
        // A failing kextunload is still accepted when kextstat started and lists no version for
        // the bundle, that is, when no driver is loaded.
        ok = queryInstalledVersion(&listed).empty() && listed.started;
    }
    if (!ok) say(output, wxString::Format("Failed to uninstall the %s drivers", programName));
    return ok;
}

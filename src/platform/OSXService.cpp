#include "platform/OSXService.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/Translations.h"
#include "foundation/ProductInfo.h"
#include "entry/DetachedLaunch.h"
#include "platform/SystemTools.h"
#include "platform/ToolRunner.h"

namespace {

constexpr std::chrono::seconds kToolTimeout{120};

wxString errorSuffix(int error) {
    return wxString::Format("error %lu (%s)", static_cast<unsigned long>(error), wxString(std::strerror(error)));
}

// "<text>, error N (text)" with the current errno.
wxString withErrno(const wxString& text, int error) { return text + ", " + errorSuffix(error); }

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

bool isEffectiveRoot(const OSXService::Output& output) { return OSXService::mayChangeService(output); }

// Only root may change the file: owned by root and not writable by group or others.
bool onlyRootMayChange(const struct stat& info) { return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// The root daemon runs the configuration's hook commands, so the file and its folder must be root's alone.
bool configurationIsSafe(const wxString& configPath, const OSXService::Output& output) {
    const std::string path = configPath.utf8_string();
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat file {}, dir {};
    if (lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) && onlyRootMayChange(file) &&
        stat(folder.c_str(), &dir) == 0 && onlyRootMayChange(dir))
        return true;
    output(wxString::Format("The configuration file \"%s\" cannot be used by the %s service: it and its folder "
                            "must be owned by root and writable by root only",
                            configPath, ProductInfo::serviceName));
    return false;
}

// Only folders and plain files may be installed: a link (which could lead back to a user's file) or any
// other kind of node is refused.
int hardenEntry(const char* path, const struct stat* info, int type, struct FTW*) {
    if (type == FTW_SL || type == FTW_SLN || !(S_ISDIR(info->st_mode) || S_ISREG(info->st_mode))) {
        errno = ELOOP;
        return -1;
    }
    if (lchown(path, 0, 0) != 0) return -1;
    // Set-id bits go too: a root-owned set-id program copied from a user's bundle would hand out root.
    if (chmod(path, info->st_mode & 0755) != 0) return -1;
    struct stat after {};
    if (lstat(path, &after) != 0) return -1;
    if (!onlyRootMayChange(after)) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

// Makes every file of the installed bundle root's, and none writable by group or others, so that the root
// daemon never runs a program that a user can replace; refuses a bundle that still holds a link.
bool hardenInstalledBundle(const std::string& bundle) {
    if (nftw(bundle.c_str(), hardenEntry, 32, FTW_PHYS) != 0) return false;
    struct stat program {};
    if (lstat(OSXService::underRoot(OSXService::installedProgram).c_str(), &program) != 0) return false;
    if (S_ISREG(program.st_mode)) return true;
    errno = EINVAL;
    return false;
}

// Copies the bundle with links replaced by copies of the files they name ("-L"), and without keeping its
// owners ("-p" is not given): every node is root's from the moment it is made, so no user can hold one of
// them open for writing into the installed bundle (the creation mask keeps group and others from writing).
bool copyBundle(const std::string& bundle, const OSXService::Output& output) {
    const std::string applications = OSXService::underRoot("/Applications");
    const mode_t mask = umask(022);
    ToolResult copy = ToolRunner::run({SystemTools::path("cp"), "-RL", bundle, applications}, false, kToolTimeout);
    umask(mask);
    if (!copy.started) {
        output(withErrno(wxString::Format("Failed calling cp, copying %s to Applications", ProductInfo::clientName),
                         copy.startError));
        return false;
    }
    if (!copy.succeeded()) {
        output(wxString::Format("Failed copying %s to Applications, cp ended with status %d", ProductInfo::clientName,
                                copy.exitStatus));
        return false;
    }
    if (!hardenInstalledBundle(OSXService::underRoot(OSXService::installedBundle))) {
        output(withErrno(wxString::Format("Failed copying %s to Applications", ProductInfo::clientName), errno));
        return false;
    }
    return true;
}

bool writeDefinition(const wxString& configPath, const OSXService::Output& output) {
    const std::string path = OSXService::underRoot(OSXService::definitionPath);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        output(withErrno("Failed creating launchd script", errno));
        return false;
    }
    const std::string text = OSXService::definitionText(configPath);
    bool ok = false;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        output(withErrno("Failed writing launchd script", errno));
    else if (fchown(fd, 0, 0) != 0)
        output(withErrno(wxString::Format("chown root:wheel failed when installing %s service", ProductInfo::serviceName),
                         errno));
    else if (fchmod(fd, 0644) != 0)
        output(withErrno(wxString::Format("chmod 644 failed when installing %s service", ProductInfo::serviceName),
                         errno));
    else
        ok = true;
    close(fd);
    return ok;
}

// Runs "launchctl <verb> -w <definition>"; 1: status 0, 0: ended otherwise, -1: could not start (errno set).
int runLaunchctl(const char* verb, int* startError) {
    ToolResult result = ToolRunner::run({SystemTools::path("launchctl"), verb, "-w", OSXService::definitionPath}, false, kToolTimeout);
    if (!result.started) {
        *startError = result.startError;
        return -1;
    }
    return result.succeeded() ? 1 : 0;
}

}  // namespace

std::string OSXService::underRoot(const std::string& path) {
    const char* root = std::getenv("QV_SERVICE_ROOT");
    if (!root || !*root) return path;
    std::string prefix = root;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    return prefix + path;
}

std::string OSXService::bundleOf(const std::string& programPath) {
    const size_t at = programPath.find(bundleName);
    return at == std::string::npos ? std::string() : programPath.substr(0, at + std::strlen(bundleName));
}

std::string OSXService::definitionText(const wxString& configPath) {
    const std::string config =
        configPath.empty() ? std::string()
                           : "\t\t\t<string>--config=" + xmlEscaped(configPath.utf8_string()) + "</string>\n";
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
           "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "\t<dict>\n"
           "\t\t<key>Label</key><string>" + label + "</string>\n"
           "\t\t<key>ProgramArguments</key>\n"
           "\t\t<array>\n"
           "\t\t\t<string>" + installedProgram + "</string>\n"
           "\t\t\t<string>--log=OSEventLog</string>\n"
           "\t\t\t<string>-n</string>\n" +
           config +
           "\t\t</array>\n"
           "\t\t<key>RunAtLoad</key>\n"
           "\t\t\t<true/>\n"
           "\t</dict>\n"
           "</plist>\n";
}

bool OSXService::mayChangeService(const Output& output) {
    if (geteuid() == 0) return true;
    output("Please run with sudo");
    return false;
}

bool OSXService::install(const wxString& configPath, const Output& output) {
    if (!isEffectiveRoot(output)) return false;
    const std::string program = DetachedLaunch::ownProgramPath();
    const std::string bundle = bundleOf(program);
    if (bundle.empty()) {
        output(wxString::Format("Error determining console path from \"%s\"", wxString::FromUTF8(program)));
        return false;
    }
    if (!configPath.empty() && !configurationIsSafe(configPath, output)) return false;
    if (bundle != underRoot(installedBundle) && !copyBundle(bundle, output)) return false;
    return writeDefinition(configPath, output);
}

bool OSXService::start(const Output& output) {
    if (!isEffectiveRoot(output)) return false;
    int startError = 0;
    const int outcome = runLaunchctl("load", &startError);
    if (outcome < 0) {
        output(withErrno("Failed to execute launchctl", startError));
        return false;
    }
    if (outcome == 0) {
        output(wxString::Format("Failed to start the %s service, launchctl did not succeed", ProductInfo::serviceName));
        return false;
    }
    output(wxString::Format(Translations::getString("SERVICE_INSTALL_SUCCESS"), ProductInfo::serviceName));
    return true;
}

bool OSXService::stop(const Output& output) {
    if (!isEffectiveRoot(output)) return false;
    int startError = 0;
    const int outcome = runLaunchctl("unload", &startError);
    if (outcome < 0) {
        output(withErrno("Failed to execute launchctl unload", startError));
        return false;
    }
    if (outcome == 0) {
        output(wxString::Format("Failed to stop the %s service, launchctl did not succeed", ProductInfo::serviceName));
        return false;
    }
    return true;
}

bool OSXService::remove(const Output& output) {
    const std::string path = underRoot(definitionPath);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        output(withErrno(wxString::Format("Failed to remove the %s service", ProductInfo::serviceName), errno));
        return false;
    }
    output(wxString::Format(Translations::getString("SUCCESS_REMOVE_SERVICE"), ProductInfo::serviceName));
    return true;
}

#include "app/ServiceInstallRun.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <wx/ffile.h>

#include "foundation/ProductInfo.h"
#include "platform/AdministratorPrompt.h"

namespace {
// The installation writes a line or two; anything longer is cut.
const size_t kLongestReply = 64 * 1024;

wxString readReply(const std::string& path) {
    wxFFile file;
    if (!file.Open(path, "rb")) return wxString();
    char buffer[4096];
    std::string bytes;
    while (bytes.size() < kLongestReply && !file.Eof()) {
        const size_t got = file.Read(buffer, sizeof buffer);
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    if (bytes.size() > kLongestReply) bytes.resize(kLongestReply);
    return wxString::FromUTF8(bytes.data(), bytes.size()).Trim(true).Trim(false);
}
}  // namespace

ServiceInstallRun::Outcome ServiceInstallRun::outcomeOf(const ToolResult& result, const wxString& reply) {
    if (!result.started)
        return {false, wxString::Format("Failed to execute osascript, error %d (%s)", result.startError,
                                        std::strerror(result.startError))};
    if (result.succeeded() && !reply.empty()) return {true, reply};
    if (!reply.empty()) return {false, reply};
    return {false, wxString::Format("The %s service was not installed", ProductInfo::serviceName)};
}

ServiceInstallRun::Outcome ServiceInstallRun::run(const std::string& program, const wxString& configPath) {
    char folder[] = "/tmp/qvinstall-XXXXXX";
    if (!mkdtemp(folder))
        return {false, wxString::Format("Failed to make a folder for the %s service's installation, error %d (%s)",
                                        ProductInfo::serviceName, errno, std::strerror(errno))};
    const std::string reply = std::string(folder) + "/reply.txt";
    const ToolResult result = AdministratorPrompt::run(program, {"-i", "-c", configPath.utf8_string(), "-r", reply});
    const Outcome outcome = outcomeOf(result, readReply(reply));
    ::unlink(reply.c_str());
    ::rmdir(folder);
    return outcome;
}

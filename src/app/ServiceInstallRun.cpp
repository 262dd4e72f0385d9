/*
 * Runs the installation with administrator rights through AdministratorPrompt, then turns the
 * tool's result and the reply file into an Outcome. run() makes a private temporary folder for the
 * reply and reads the reply after the prompt returns. It then removes both the file and the
 * folder.
 */
#include "app/ServiceInstallRun.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>


#include "foundation/ProductInfo.h"
#include "platform/AdministratorPrompt.h"

namespace {
// The installation writes a line or two; anything longer is cut.
const size_t kLongestReply = 64 * 1024;

// The installation's reply; empty when it wrote none (the prompt was cancelled or could not run it).
wxString readReply(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return wxString();
    // At most kLongestReply bytes are read, and gcount() trims the buffer to what was read, so a
    // 10-byte reply leaves a 10-byte string.
    std::string bytes(kLongestReply, '\0');
    file.read(&bytes[0], std::streamsize(bytes.size()));
    bytes.resize(size_t(file.gcount()));
    // Whitespace and line ends are trimmed from both sides, so a reply of only blanks counts as
    // none.
    return wxString::FromUTF8(bytes.data(), bytes.size()).Trim(true).Trim(false);
}
}  // namespace

ServiceInstallRun::Outcome ServiceInstallRun::outcomeOf(const ToolResult& result, const wxString& reply) {
    if (!result.started)
        return {false, wxString::Format("Failed to execute osascript, error %d (%s)", result.startError,
                                        std::strerror(result.startError))};
    // Success needs both a succeeded tool and a reply; a succeeded run that wrote nothing falls
    // through to the cancelled message below.
    if (result.succeeded() && !reply.empty()) return {true, reply};
    // A reply from a failed run is passed on as its failure text.
    if (!reply.empty()) return {false, reply};
    return {false, "The administrator prompt ended without running the installation (it was cancelled, or the "
                   "rights were not given)."};
}

wxString ServiceInstallRun::Outcome::told() const {
    if (installed) return message;
    return wxString::Format("The %s service was not installed.\n\n%s", ProductInfo::serviceName, message);
}

ServiceInstallRun::Outcome ServiceInstallRun::run(const std::string& program, const wxString& configPath) {
    // mkdtemp replaces the XXXXXX in place, so the array must be writable; afterwards it holds the
    // folder's path.
    char folder[] = "/tmp/qvinstall-XXXXXX";
    if (!mkdtemp(folder))
        return {false, wxString::Format("Failed to make a folder for the %s service's installation, error %d (%s)",
                                        ProductInfo::serviceName, errno, std::strerror(errno))};
    const std::string reply = std::string(folder) + "/reply.txt";
    const ToolResult result = AdministratorPrompt::run(program, {"-i", "-c", configPath.utf8_string(), "-r", reply});
    // The reply is read before it is unlinked, and the rmdir can only succeed once the folder is
    // empty.
    const Outcome outcome = outcomeOf(result, readReply(reply));
    ::unlink(reply.c_str());
    ::rmdir(folder);
    return outcome;
}

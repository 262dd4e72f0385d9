// The USB server program: started and ended through the host's command object, which keeps the process.
#include "hostlib/CommandText.h"
#include "hostlib/ErrorTable.h"
#include "hostlib/ExportGuard.h"
#include "hostlib/LibraryLog.h"
#include "hostlib/OrvikExternalCmd.h"

namespace qv {

std::string s_qvsBinPath;
std::string s_qvsConfigPath;
std::string s_qvsLogPath;
// Built with the host's default constructor when the library is loaded, destroyed when it is unloaded.
orvik::OrvikExternalCmd s_qvsDaemon;

namespace {

bool startServer() {
    const ArgumentList arguments = serverStartArguments(s_qvsConfigPath, s_qvsLogPath);
    logDebug("Starting " + orvik::ORVIK_QV_SERVER_NAME + ", path: '" + s_qvsBinPath + "', args: '" +
             joinedArguments(arguments) + "'");
    s_qvsDaemon.runCommand("qvsStart", s_qvsBinPath, arguments, false, false);
    logDebug("Started " + orvik::ORVIK_QV_SERVER_NAME);
    return true;
}

bool stopServer() {
    if (s_qvsDaemon.hasBeenStarted()) {
        logDebug("Stopping " + orvik::ORVIK_QV_SERVER_NAME);
        s_qvsDaemon.exitCmd();
    } else {
        logDebug("Terminating " + orvik::ORVIK_QV_SERVER_NAME);
        orvik::terminateProcess(s_qvsBinPath);
    }
    return true;
}

}  // namespace
}  // namespace qv

extern "C" {

bool qvsInit(const char* binPath, const char* configPath, const char* logPath) {
    return qv::guarded("qvsInit", false, [&] {
        qv::s_qvsBinPath = qv::textOrEmpty(binPath);
        qv::s_qvsConfigPath = qv::textOrEmpty(configPath);
        qv::s_qvsLogPath = qv::textOrEmpty(logPath);
        qv::logTrace("Setting Quorvane Server paths: binPath=" + qv::s_qvsBinPath + ", configPath=" +
                     qv::s_qvsConfigPath + ", logPath=" + qv::s_qvsLogPath);
        return true;
    });
}

bool qvsStart() { return qv::guarded("qvsStart", false, qv::startServer); }

bool qvsStop() { return qv::guarded("qvsStop", false, qv::stopServer); }

}  // extern "C"

// The client program: launched as a child process; stopped as SIGTERM asks, without keeping the host's thread
// longer than the forced kill of old did (about 30 ms): a client that has not ended by then is left to end and
// killed off the host's thread if it does not (EndingClients). Commands go through a second, one-shot client
// process ("-t") whose printout is the answer.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/Environment.h>
#include <Poco/Process.h>

#include "hostlib/CommandText.h"
#include "hostlib/EndingClients.h"
#include "hostlib/ErrorTable.h"
#include "hostlib/ExportGuard.h"
#include "hostlib/LibraryLog.h"
#include "hostlib/OrvikExternalCmd.h"

namespace qv {

std::string s_qvcBinPath;
std::string s_qvcConfigPath;
std::string s_qvcLogPath;

namespace {

constexpr Poco::File::FileSize kLogRotationSize = 524288;
// How long a client asked to end has for its orderly exit (it detaches its devices, closes its server links
// and removes its command interface's nodes) before it is killed; and how long qvcStop waits for that end on
// the host's thread before it leaves the rest to EndingClients.
constexpr std::chrono::milliseconds kEndWait{10000};
constexpr std::chrono::milliseconds kStopWait{30};
constexpr int kStopCheckMs = 10;
constexpr size_t kReadPiece = 255;

// The launched client. `ended` is set once its exit was collected: the process id is then free for reuse
// by another program, so nothing is sent to it any more.
struct LaunchedClient {
    explicit LaunchedClient(const Poco::ProcessHandle& h) : handle(h) {}
    Poco::ProcessHandle handle;
    bool ended = false;
};
std::unique_ptr<LaunchedClient> s_qvcPH;

// Collects the client's exit when it has ended; true once it has.
bool collectExit(LaunchedClient& client) {
    if (client.ended) return true;
    try {
        client.ended = client.handle.tryWait() >= 0;
    } catch (...) {
        client.ended = true;  // no such child any more: it was collected elsewhere
    }
    return client.ended;
}

// Waits at most `wait` for the client to end; true once it has ended (its exit collected). Woken by the
// end itself through a process descriptor; on a kernel without them, asks every kStopCheckMs.
bool endsWithin(LaunchedClient& client, std::chrono::milliseconds wait) {
    if (collectExit(client)) return true;
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, client.handle.id(), 0));
    if (process >= 0) {
        pollfd ended{process, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (auto left = wait; left.count() > 0 && ::poll(&ended, 1, static_cast<int>(left.count())) < 0;)
            left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ::close(process);
        return collectExit(client);
    }
    for (auto waited = std::chrono::milliseconds(0); waited < wait; waited += std::chrono::milliseconds(kStopCheckMs)) {
        if (collectExit(client)) return true;
        orvik::sleepMS(kStopCheckMs);
    }
    return collectExit(client);
}

// Why the program cannot be started, or QV_ERROR_NONE when it looks startable. A name without a slash is
// looked up on PATH, as the launch does.
orvik::QVErrorCode launchProblem(const std::string& program) {
    std::string path = program;
    if (program.empty()) return orvik::QV_ERROR_EXECUTABLE_NOT_FOUND;
    if (program.find('/') == std::string::npos) {
        Poco::Path found;
        if (!Poco::Path::find(Poco::Environment::get("PATH", ""), program, found))
            return orvik::QV_ERROR_EXECUTABLE_NOT_FOUND;
        path = found.toString();
    }
    Poco::File file(path);
    if (!file.exists()) return orvik::QV_ERROR_EXECUTABLE_NOT_FOUND;
    if (!file.isFile() || !file.canExecute()) return orvik::QV_ERROR_CANNOT_EXECUTE;
    return orvik::QV_ERROR_NONE;
}

bool refuseLaunch(orvik::QVErrorCode code, const std::string& detail) {
    setDefaultError(code);
    logError("Can't start " + orvik::ORVIK_QV_CLIENT_NAME + ": " + orvik::QV_DEFAULT_ERROR_MESSAGES[code] + " '" +
             s_qvcBinPath + "'" + detail);
    return false;
}

bool startClient() {
    logDebug("Starting " + orvik::ORVIK_QV_CLIENT_NAME);
    if (s_qvcPH) {
        logDebug("Not starting " + orvik::ORVIK_QV_CLIENT_NAME + " because process already exists");
        return true;
    }
    // A client stopped before and still ending would answer the new one's check for a running client, and
    // the new one would hand over to it and end: it is killed first, as a stop did of old.
    if (endingClients().count() > 0) {
        logDebug("Killing the " + orvik::ORVIK_QV_CLIENT_NAME + " stopped before: it has not ended yet");
        endingClients().finishNow();
    }
    const ArgumentList arguments = clientLaunchArguments(s_qvcLogPath);
    if (!s_qvcLogPath.empty() && _qvcBackupClientLogfile(s_qvcLogPath))
        logDebug("Moved the log of " + orvik::ORVIK_QV_CLIENT_NAME + " to '" + s_qvcLogPath + ".0'");
    logDebug("Starting " + orvik::ORVIK_QV_CLIENT_NAME + ", path: '" + s_qvcBinPath + "', args: '" +
             joinedArguments(arguments) + "'");
    if (orvik::QVErrorCode problem = launchProblem(s_qvcBinPath)) return refuseLaunch(problem, "");
    try {
        // Without pipes: the client inherits the host's standard streams, and its environment with one entry
        // added that tells it who started it.
        const Poco::Process::Env entries = {{clientHostStartEntry, "1"}};
        s_qvcPH = std::make_unique<LaunchedClient>(
            Poco::Process::launch(s_qvcBinPath, arguments, std::string(), nullptr, nullptr, nullptr, entries));
    } catch (const Poco::FileNotFoundException& e) {
        return refuseLaunch(orvik::QV_ERROR_EXECUTABLE_NOT_FOUND, ": " + e.displayText());
    } catch (const Poco::Exception& e) {
        return refuseLaunch(orvik::QV_ERROR_CANNOT_EXECUTE, ": " + e.displayText());
    }
    logDebug("Started " + orvik::ORVIK_QV_CLIENT_NAME);
    return true;
}

bool stopClient() {
    logDebug("Stopping " + orvik::ORVIK_QV_CLIENT_NAME);
    if (!s_qvcPH) {
        logDebug("Can't stop " + orvik::ORVIK_QV_CLIENT_NAME + ".  Process not found.");
        return false;
    }
    std::unique_ptr<LaunchedClient> client = std::move(s_qvcPH);
    logDebug("Stopping " + orvik::ORVIK_QV_CLIENT_NAME + ", pid " + std::to_string(client->handle.id()));
    // Asked to end as SIGTERM asks, so that it leaves no node of its command interface behind in the shared
    // directory (a forced kill would). Only a child that still runs is signalled: until its exit is collected
    // its id cannot belong to another program.
    if (collectExit(*client)) return true;
    ::kill(client->handle.id(), SIGTERM);
    if (endsWithin(*client, kStopWait)) return true;
    // The rest of its end is not the host's to wait for.
    logDebug(orvik::ORVIK_QV_CLIENT_NAME + " is ending: it is killed if it has not ended within " +
             std::to_string(kEndWait.count() / 1000) + " s");
    endingClients().add(client->handle.id(), EndingClients::Clock::now() + kEndWait);
    return true;
}

std::string readPrintout(FILE* pipe) {
    std::string text;
    char piece[kReadPiece + 1];
    size_t length;
    while ((length = std::fread(piece, 1, kReadPiece, pipe)) > 0) text.append(piece, strnlen(piece, length));
    return text;
}

bool runClientCommand(const char* command, char** output) {
    if (!command || !output) {
        setDefaultError(orvik::QV_ERROR_PARAMETER_MISSING);
        logError("Can't run " + orvik::ORVIK_QV_CLIENT_NAME + " command: " +
                 (command ? "no place for the output" : "no command"));
        return false;
    }
    const ArgumentList arguments = clientCommandArguments(command);
    orvik::OrvikExternalCmd runner;
    FILE* pipe = runner.openPipe("qvcExec", s_qvcBinPath, arguments, nullptr, true);
    if (!pipe) {
        qvSetError(orvik::QV_ERROR_CLIENT_NOT_RESPONDING, "Can't run " + orvik::ORVIK_QV_CLIENT_NAME +
                                                              " command: '" + commandForLog(command) +
                                                              "'.  Can't communicate to Quorvane client.");
        logError(g_qvErrorMsg);
        return false;
    }
    const std::string answer = trimmedPrintout(readPrintout(pipe));
    logDebug(orvik::ORVIK_QV_CLIENT_NAME + " command: '" + s_qvcBinPath + "'" + ", args: '" +
             orvik::OrvikExternalCmd::cmdArgsToString(argumentsForLog(arguments)) + "'" + ", response: '" + answer +
             "'");
    char* buffer = static_cast<char*>(std::calloc(answer.size() + 2, 1));
    if (!buffer) {
        setDefaultError(orvik::QV_ERROR_UNSPECIFIED);
        logError("Can't hold the answer of " + orvik::ORVIK_QV_CLIENT_NAME);
        return false;
    }
    std::memcpy(buffer, answer.data(), answer.size());
    *output = buffer;
    return !answer.empty();
}

}  // namespace

bool _qvcBackupClientLogfile(std::string logPath) {
    try {
        Poco::File log(logPath);
        if (!log.exists() || log.getSize() < kLogRotationSize) return false;
        Poco::File backup(logPath + ".0");
        if (backup.exists()) backup.remove(false);
        log.renameTo(backup.path());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace qv

extern "C" {

bool qvcInit(const char* binPath, const char* configPath, const char* logPath) {
    return qv::guarded("qvcInit", false, [&] {
        qv::s_qvcBinPath = qv::textOrEmpty(binPath);
        qv::s_qvcConfigPath = qv::textOrEmpty(configPath);
        qv::s_qvcLogPath = qv::textOrEmpty(logPath);
        qv::logTrace("Setting Quorvane Client paths: binPath=" + qv::s_qvcBinPath + ", configPath=" +
                     qv::s_qvcConfigPath + ", logPath=" + qv::s_qvcLogPath);
        return true;
    });
}

bool qvcStart() { return qv::guarded("qvcStart", false, qv::startClient); }

bool qvcStop() { return qv::guarded("qvcStop", false, qv::stopClient); }

bool qvcExec(const char* command, char** output) {
    return qv::guarded("qvcExec", false, [&] { return qv::runClientCommand(command, output); });
}

}  // extern "C"

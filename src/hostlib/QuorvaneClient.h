// QuorvaneClient: the interface of libQuorvaneClient, the library a host product loads to start and stop
// the client program and the USB server program and to run client commands.
//
// Exported: the functions declared extern "C" under their plain names, and, in their namespaced form,
// qv::qvSetError, qv::_qvcBackupClientLogfile, orvikLibLogger::output, the error state qv::g_qvError and
// qv::g_qvErrorMsg and the eight log slots. Nothing else leaves the library.
//
// Threading: the library takes no lock; the host calls it from one thread at a time. Log callbacks run on
// the calling thread. No C++ exception leaves an exported function.
#pragma once

#include <string>

#define QVC_EXPORT __attribute__((visibility("default")))

namespace orvik {

// Error codes shared with the host; 18 to 20 are reserved and never set.
enum QVErrorCode {
    QV_ERROR_NONE = 0,
    QV_ERROR_INTEGRATION_NOT_ENABLED = 1,
    QV_ERROR_EXECUTABLE_NOT_FOUND = 2,
    QV_ERROR_GENERIC = 3,
    QV_ERROR_CANNOT_EXECUTE = 4,
    QV_ERROR_DEVICE_NOT_FOUND = 5,
    QV_ERROR_DEVICE_NOT_READY = 6,
    QV_ERROR_CLIENT_NOT_RESPONDING = 7,
    QV_ERROR_NOT_ELEVATED = 8,
    QV_ERROR_CANNOT_CREATE_CONFIG = 9,
    QV_ERROR_NO_SERVER_HOST_NAME = 10,
    QV_ERROR_NOT_IMPLEMENTED = 11,
    QV_ERROR_CANNOT_CREATE_CLIENT_CONFIG = 12,
    QV_ERROR_CANNOT_CREATE_SERVER_CONFIG = 13,
    QV_ERROR_SERVER_SERVICE_NOT_INSTALLED = 14,
    QV_ERROR_CANNOT_STOP_SERVER_SERVICE = 15,
    QV_ERROR_CANNOT_START_SERVER_SERVICE = 16,
    QV_ERROR_CANNOT_QUERY_SERVER_SERVICE = 17,
    QV_ERROR_PARAMETER_MISSING = 21,
    QV_ERROR_CANNOT_LOAD_LIBRARY = 22,
    QV_ERROR_UNSPECIFIED = 23,
};

}  // namespace orvik

namespace orvikLibLogger {

// A host log callback; it receives its own copy of the record.
using Callback = void (*)(std::string);

// The host's callbacks, one per level; null (nothing logged at that level) until orvikLibLoggerInit.
extern QVC_EXPORT Callback s_trace, s_debug, s_information, s_notice, s_warning, s_error, s_critical, s_fatal;

// Calls `callback` with `message` when the callback is set; does nothing otherwise.
QVC_EXPORT void output(Callback callback, std::string message);

}  // namespace orvikLibLogger

namespace qv {

// The current error code (an orvik::QVErrorCode, 0 at load) and its text (empty at load).
extern QVC_EXPORT int g_qvError;
extern QVC_EXPORT std::string g_qvErrorMsg;

// Sets the error code and text.
QVC_EXPORT void qvSetError(orvik::QVErrorCode code, std::string message);

// Moves a client log of 524,288 bytes or more to `logPath` + ".0" (replacing an earlier backup).
// Returns true when it moved the log; false when the log is smaller or missing, or the move failed.
QVC_EXPORT bool _qvcBackupClientLogfile(std::string logPath);

}  // namespace qv

extern "C" {

// Stores the client program's path, configuration path and log path (a null pointer reads as ""). True.
QVC_EXPORT bool qvcInit(const char* binPath, const char* configPath, const char* logPath);
// Launches the client minimised with auto-find off ("-l <log>" when a log path is set, "-g", "-e"), after
// rotating its log. True when it launched or a launched client is still recorded; false when the program
// is missing (QV_ERROR_EXECUTABLE_NOT_FOUND) or cannot be started (QV_ERROR_CANNOT_EXECUTE).
QVC_EXPORT bool qvcStart();
// Ends the client that qvcStart launched and reaps it: asks it to end as SIGTERM does (it removes its
// command interface's nodes), waits for that at most 10 s, then kills it. False when none was launched.
QVC_EXPORT bool qvcStop();
// Runs `command` through the client's one-shot mode ("-t") and stores its trimmed printout in *output, a
// buffer the caller releases with free(). True when the printout is not empty. False without *output when
// the one-shot client cannot be started (QV_ERROR_CLIENT_NOT_RESPONDING) or a pointer is null
// (QV_ERROR_PARAMETER_MISSING).
QVC_EXPORT bool qvcExec(const char* command, char** output);
// Stores the server program's path, configuration path and log path. True.
QVC_EXPORT bool qvsInit(const char* binPath, const char* configPath, const char* logPath);
// Starts the server program ("-c <config>", "-r <log>" when a log path is set) through the host's command
// object. True.
QVC_EXPORT bool qvsStart();
// Ends the server through the host's command object, or asks the host to terminate it. True.
QVC_EXPORT bool qvsStop();
QVC_EXPORT int qvError();
// The current error text; valid until the text changes or the library is unloaded.
QVC_EXPORT const char* qvErrorMsg();
// Sets the error code to 0 and keeps the text.
QVC_EXPORT void qvClearError();
// "12.3.0".
QVC_EXPORT const char* qvLibraryVersion();
// Stores the host's eight log callbacks (trace .. fatal); null switches a level off. May be called again.
QVC_EXPORT void orvikLibLoggerInit(orvikLibLogger::Callback trace, orvikLibLogger::Callback debug,
                                   orvikLibLogger::Callback information, orvikLibLogger::Callback notice,
                                   orvikLibLogger::Callback warning, orvikLibLogger::Callback error,
                                   orvikLibLogger::Callback critical, orvikLibLogger::Callback fatal);

}  // extern "C"

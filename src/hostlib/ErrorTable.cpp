/*
 * Holds the library's names, the default error texts and the error state of code and text that the
 * exports read and set. The table is indexed by the code itself, so setDefaultError() looks a text
 * up directly and uses an empty text for a code outside it.
 */
#include "hostlib/ErrorTable.h"

namespace orvik {

const std::string LIB_NAME = "libQuorvaneClient";
const std::string ORVIK_QV_CLIENT_NAME = "Quorvane USB Client";
const std::string ORVIK_QV_SERVER_NAME = "Quorvane USB Server";

// 24 entries, one per code from 0 to 23; the order must follow the enum's values, with empty texts
// at 0 and at 18 to 20.
const std::string QV_DEFAULT_ERROR_MESSAGES[QV_ERROR_CODE_COUNT] = {
    "",
    "USB Integration is not enabled",
    "Can't find executable",
    "Error",
    "Can't execute file",
    "Device not found",
    "Device not ready",
    "QV Client not responding",
    "Service process is not elevated",
    "Can't create configuration file",
    "Can't get server host name",
    "Requested function is not implemented",
    "Can't create client configuration file",
    "Can't create server configuration file",
    "USB integration server service is not installed",
    "Can't stop USB integration server service",
    "Can't start USB integration server service",
    "Can't query USB integration server service",
    "",
    "",
    "",
    "Parameter missing",
    "Can't load library",
    "Error (unspecified)",
};

}  // namespace orvik

namespace qv {

int g_qvError = 0;
std::string g_qvErrorMsg;

// The message is taken by value and moved into the stored text.
void qvSetError(orvik::QVErrorCode code, std::string message) {
    g_qvError = code;
    g_qvErrorMsg = std::move(message);
}

void setDefaultError(orvik::QVErrorCode code) {
    // A code outside 0 to 23 gets an empty text instead of a read past the table.
    const bool listed = code >= 0 && code < orvik::QV_ERROR_CODE_COUNT;
    qvSetError(code, listed ? orvik::QV_DEFAULT_ERROR_MESSAGES[code] : std::string());
}

}  // namespace qv

extern "C" {

int qvError() { return qv::g_qvError; }

// The pointer stays valid until g_qvErrorMsg is next assigned.
const char* qvErrorMsg() { return qv::g_qvErrorMsg.c_str(); }

// Only the code is reset; qvErrorMsg() still returns the last text.
void qvClearError() { qv::g_qvError = orvik::QV_ERROR_NONE; }

const char* qvLibraryVersion() { return "12.3.0"; }

}  // extern "C"

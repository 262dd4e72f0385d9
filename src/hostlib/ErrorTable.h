// ErrorTable: the library's names, its error texts and the helpers that set the error state.
// The state itself (qv::g_qvError, qv::g_qvErrorMsg) is declared in QuorvaneClient.h.
// Threading: none of its own; the host calls the library from one thread at a time.
#pragma once

#include <string>

#include "hostlib/QuorvaneClient.h"

namespace orvik {

extern const std::string LIB_NAME;              // "libQuorvaneClient": the start of every log record
extern const std::string ORVIK_QV_CLIENT_NAME;  // "Quorvane USB Client"
extern const std::string ORVIK_QV_SERVER_NAME;  // "Quorvane USB Server"
constexpr int QV_ERROR_CODE_COUNT = 24;
// The default text of each code, indexed by the code; empty for 0 and the reserved 18 to 20.
extern const std::string QV_DEFAULT_ERROR_MESSAGES[QV_ERROR_CODE_COUNT];

}  // namespace orvik

namespace qv {

// Sets `code` with its default text from the table.
void setDefaultError(orvik::QVErrorCode code);

}  // namespace qv

// ExportGuard: keeps C++ exceptions inside the library. An exported function runs its body through
// guarded(); any exception becomes QV_ERROR_UNSPECIFIED, an error record naming the function, and the
// function's failure value. Threading: the calling host thread.
#pragma once

#include <exception>
#include <string>

#include <Poco/Exception.h>

#include "hostlib/ErrorTable.h"
#include "hostlib/LibraryLog.h"

namespace qv {

// Records an exception that reached an export (never throws itself).
inline void recordEscapedFailure(const char* exportName, const std::string& what) noexcept {
    try {
        setDefaultError(orvik::QV_ERROR_UNSPECIFIED);
        logError(std::string(exportName) + " failed: " + what);
    } catch (...) {
        g_qvError = orvik::QV_ERROR_UNSPECIFIED;
    }
}

// Runs `body` and returns its result, or `failure` when it throws.
template <typename Result, typename Body>
Result guarded(const char* exportName, Result failure, Body body) noexcept {
    try {
        return body();
    } catch (const Poco::Exception& e) {
        recordEscapedFailure(exportName, e.displayText());
    } catch (const std::exception& e) {
        recordEscapedFailure(exportName, e.what());
    } catch (...) {
        recordEscapedFailure(exportName, "unknown exception");
    }
    return failure;
}

}  // namespace qv

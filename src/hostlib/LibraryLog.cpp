/*
 * Stores the host's eight level callbacks, all null until orvikLibLoggerInit sets them, and passes
 * the library's records to them. Each record is prefixed with LIB_NAME and ": ", and only the
 * trace, debug and error levels have helpers here.
 */
#include "hostlib/LibraryLog.h"

#include "hostlib/ErrorTable.h"

namespace orvikLibLogger {

Callback s_trace = nullptr;
Callback s_debug = nullptr;
Callback s_information = nullptr;
Callback s_notice = nullptr;
Callback s_warning = nullptr;
Callback s_error = nullptr;
Callback s_critical = nullptr;
Callback s_fatal = nullptr;

// The message is taken by value and moved into the callback, which receives its own string.
void output(Callback callback, std::string message) {
    if (callback) callback(std::move(message));
}

}  // namespace orvikLibLogger

namespace qv {
namespace {
// The slot is checked before the record text is built, so a level that is switched off costs no
// concatenation.
void record(orvikLibLogger::Callback slot, const std::string& text) {
    if (slot) orvikLibLogger::output(slot, orvik::LIB_NAME + ": " + text);
}
}  // namespace

void logTrace(const std::string& text) { record(orvikLibLogger::s_trace, text); }
void logDebug(const std::string& text) { record(orvikLibLogger::s_debug, text); }
void logError(const std::string& text) { record(orvikLibLogger::s_error, text); }

}  // namespace qv

// Each call replaces all eight slots, so a null argument switches a level that was set before off
// again.
extern "C" void orvikLibLoggerInit(orvikLibLogger::Callback trace, orvikLibLogger::Callback debug,
                                   orvikLibLogger::Callback information, orvikLibLogger::Callback notice,
                                   orvikLibLogger::Callback warning, orvikLibLogger::Callback error,
                                   orvikLibLogger::Callback critical, orvikLibLogger::Callback fatal) {
    orvikLibLogger::s_trace = trace;
    orvikLibLogger::s_debug = debug;
    orvikLibLogger::s_information = information;
    orvikLibLogger::s_notice = notice;
    orvikLibLogger::s_warning = warning;
    orvikLibLogger::s_error = error;
    orvikLibLogger::s_critical = critical;
    orvikLibLogger::s_fatal = fatal;
}

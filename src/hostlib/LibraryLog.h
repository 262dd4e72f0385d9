// LibraryLog: the library's records to the host's log callbacks. Every record is the library's name,
// ": " and the text; a level whose callback the host did not set drops its records.
// Threading: runs on the calling host thread.
#pragma once

#include <string>

namespace qv {

void logTrace(const std::string& text);
void logDebug(const std::string& text);
void logError(const std::string& text);

}  // namespace qv

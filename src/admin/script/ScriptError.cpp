/*
 * Builds ScriptError's what() text from the message, source and line, and keeps the three parts
 * apart for the host.
 */
#include "admin/script/ScriptError.h"

namespace script {
namespace {
std::string positioned(const std::string& message, const std::string& source, int line) {
    if (source.empty()) return line <= 0 ? message : message + " at line " + std::to_string(line);
    if (line <= 0) return message + " in " + source;
    return message + " at " + source + ":" + std::to_string(line);
}
}  // namespace

ScriptError::ScriptError(const std::string& message, const std::string& source, int line)
    : std::runtime_error(positioned(message, source, line)), message_(message), source_(source), line_(line) {}

}  // namespace script

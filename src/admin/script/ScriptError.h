// ScriptError: the one error the script engine reports to its host: a message with the source name and
// line where evaluation stopped. Parse errors, runtime errors, errors of host functions, thrown script
// values that nothing caught and limits that were reached all arrive as this type.
// A plain value: copy it freely, any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace script {

class ScriptError : public std::runtime_error {
public:
    // `message` without position; what() is "<message> at <source>:<line>" (line 0: "<message> in <source>";
    // no source: "<message> at line <line>", or the message alone).
    ScriptError(const std::string& message, const std::string& source, int line);

    const std::string& message() const { return message_; }
    const std::string& source() const { return source_; }
    int line() const { return line_; }

private:
    std::string message_;
    std::string source_;
    int line_;
};

}  // namespace script

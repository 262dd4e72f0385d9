/*
 * Builds the argument lists for launching the client, running a one-shot client command and
 * starting the server, and the text helpers that join arguments and trim printouts. Commands are
 * passed through commandForLog before logging: for known keywords, everything after a given comma
 * becomes "***".
 */
#include "hostlib/CommandText.h"

#include <Poco/Ascii.h>

namespace qv {

const char* const clientHostStartEntry = "QV_STARTED_BY_HOST";

ArgumentList clientLaunchArguments(const std::string& logPath) {
    ArgumentList arguments;
    // For example, "/tmp/q.log" gives {"-l", "/tmp/q.log", "-g", "-e"}, and an empty path gives
    // only {"-g", "-e"}.
    if (!logPath.empty()) arguments = {"-l", logPath};
    arguments.push_back("-g");
    arguments.push_back("-e");
    return arguments;
}

ArgumentList clientCommandArguments(const std::string& command) { return {"-t", command}; }

ArgumentList serverStartArguments(const std::string& configPath, const std::string& logPath) {
    // The configuration path is always passed, even when empty; the log pair is added only for a
    // non-empty path.
    ArgumentList arguments = {"-c", configPath};
    if (!logPath.empty()) {
        arguments.push_back("-r");
        arguments.push_back(logPath);
    }
    return arguments;
}

std::string joinedArguments(const ArgumentList& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        text += argument;
    }
    return text;
}

std::string trimmedPrintout(const std::string& text) {
    // Cast to unsigned char so bytes above 127 are classified without a negative value.
    auto space = [](char c) { return Poco::Ascii::isSpace(static_cast<unsigned char>(c)); };
    size_t begin = 0, end = text.size();
    while (begin < end && space(text[begin])) ++begin;
    while (end > begin && space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

namespace {

std::string upperKeyword(const std::string& command) {
    // The keyword is the trimmed text before the first comma, or the whole command when it has no
    // comma.
    std::string keyword = trimmedPrintout(command.substr(0, command.find(',')));
    for (char& c : keyword) c = static_cast<char>(Poco::Ascii::toUpper(static_cast<unsigned char>(c)));
    return keyword;
}

// The text up to and including comma number `commas`, followed by "***"; the text unchanged when it has
// fewer commas (nothing secret follows).
std::string maskedAfterComma(const std::string& command, int commas) {
    size_t position = 0;
    // For example, "USE,a,b" with commas = 2 stops after the second comma and gives "USE,a,***".
    for (int i = 0; i < commas; ++i) {
        const size_t comma = command.find(',', position);
        if (comma == std::string::npos) return command;
        position = comma + 1;
    }
    return command.substr(0, position) + "***";
}

}  // namespace

std::string commandForLog(const std::string& command) {
    const std::string keyword = upperKeyword(command);
    // The keyword is compared in upper case, so "use,…" is masked too.
    if (keyword == "USE" || keyword == "CONFIG_WRITE_STRING") return maskedAfterComma(command, 2);
    if (keyword == "EVT") return maskedAfterComma(command, 1);
    return command;
}

ArgumentList argumentsForLog(const ArgumentList& arguments) {
    ArgumentList safe = arguments;
    // For example, {"-t", "EVT,x"} becomes {"-t", "EVT,***"}. A "-t" in last place has no
    // following argument and is left as it is.
    for (size_t i = 0; i + 1 < safe.size(); ++i)
        if (safe[i] == "-t") safe[i + 1] = commandForLog(safe[i + 1]);
    return safe;
}

}  // namespace qv

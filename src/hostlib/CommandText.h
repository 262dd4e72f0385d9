// CommandText: the texts the library builds and reads: argument lists of the programs it starts, the
// printout of a client command, and commands made safe for log records and error texts.
// Pure functions: no I/O, no state.
#pragma once

#include <string>
#include <vector>

namespace qv {

using ArgumentList = std::vector<std::string>;

// The client launch: "-l" and the log path when the path is not empty, then "-g" and "-e".
ArgumentList clientLaunchArguments(const std::string& logPath);
// The environment entry added to the client's own at the launch, set to "1": the client knows that the host
// started it, and its "-g" keeps the window hidden until the host asks for it ("SHOW") even on a desktop
// without a tray (the client reads the entry and removes it from its environment).
extern const char* const clientHostStartEntry;
// A client command through the one-shot mode: "-t" and the command.
ArgumentList clientCommandArguments(const std::string& command);
// The server start: "-c" and the configuration path, then "-r" and the log path when that is not empty.
ArgumentList serverStartArguments(const std::string& configPath, const std::string& logPath);
// The arguments joined by single blanks.
std::string joinedArguments(const ArgumentList& arguments);

// `text` without the ASCII white space (blank, tab, line feed, vertical tab, form feed, carriage return) at
// both ends; a byte of 0x80 or above is kept and ends the trimming on its side.
std::string trimmedPrintout(const std::string& text);

// `command` as it may appear in a log record or error text: a device password ("USE,<address>,<password>")
// becomes "***", and so do the arguments of the commands that carry saved passwords ("EVT,<payload>" and
// the value of "CONFIG_WRITE_STRING,<key>,<value>"). The keyword is matched without regard to case.
std::string commandForLog(const std::string& command);
ArgumentList argumentsForLog(const ArgumentList& arguments);

// A null text pointer reads as an empty text.
inline std::string textOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace qv

// CommandTexts: the report texts of the command interface as a script sees them, written out here
// independently of the server's code, for byte-exact comparisons.
#pragma once

#include <string>

namespace commandtexts {

// Switch states as the reports show them.
struct Switches {
    bool autoFind = false;
    bool autoUseAll = false;
    bool reverse = false;
    bool sslReverse = false;
};

// The answer to "HELP" of a client started as `program` with the switches `on`.
std::string help(const std::string& program, const Switches& on);
// The answer to "LIST" with the device tree `tree`.
std::string list(const std::string& tree, const Switches& on, bool isService);

}  // namespace commandtexts

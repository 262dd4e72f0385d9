// ToolOptions: the command line of a test peer as one table, so that what it takes and what its --help
// shows cannot drift apart. Each row: the option's name, the form of its value (none for a switch), what it
// does, and what it sets. Options come in any order; "--help" (or "-h") anywhere prints the usage line, the
// whole table and the peer's notes (its commands and output lines) on standard output.
//
// Header only: every peer is a program of its own folder (tools/<peer>/), and this folder has no program.
// Pure parsing and printing; nothing else is touched.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tooloptions {

// One row of a peer's table. `set` stores the value (empty for a switch) and returns false when it refuses
// it; it may print why (the parser then adds nothing) or leave it to the parser's "bad value" line.
template <class Options>
struct Option {
    const char* name;
    const char* value;  // the form of the value, e.g. "FILE"; nullptr: a switch
    const char* help;
    std::function<bool(Options&, const std::string&)> set;
};

// What a peer says about itself besides its options.
struct Usage {
    const char* program;  // "qvhcd-sim"
    const char* line;     // after "usage: <program> ", e.g. "[OPTION]..."
    const char* about;    // one paragraph on what the peer is
    const char* notes;    // commands, output lines and the like; may be empty
};

enum class Outcome { Parsed, HelpShown, Refused };

inline bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// One row: the name and value form in a column, the text after them (on the next line when the column is
// too narrow).
inline void printRow(std::FILE* out, const std::string& name, const char* value, const char* help) {
    constexpr size_t kColumn = 34;
    std::string left = "  " + name;
    if (value) left += std::string(" ") + value;
    if (left.size() + 2 > kColumn) {
        std::fprintf(out, "%s\n%*s%s\n", left.c_str(), int(kColumn), "", help);
    } else {
        left.resize(kColumn, ' ');
        std::fprintf(out, "%s%s\n", left.c_str(), help);
    }
}

template <class Row>
void printRows(std::FILE* out, const std::vector<Row>& rows) {
    for (const Row& row : rows) printRow(out, row.name, row.value, row.help);
}

template <class Row>
void printHelp(const Usage& usage, const std::vector<Row>& rows) {
    std::printf("usage: %s %s\n%s\n\nOptions (in any order):\n", usage.program, usage.line, usage.about);
    printRows(stdout, rows);
    printRow(stdout, "--help, -h", nullptr, "shows this and exits");
    if (usage.notes && *usage.notes) std::printf("\n%s", usage.notes);
    std::fflush(stdout);
}

// Reads argv[1..] into `options` through `table`. A name not in the table, a value missing after an option
// that takes one, or a value its row refuses: a line on standard error, then the usage line, and Refused.
template <class Options>
Outcome parse(int argc, char** argv, const std::vector<Option<Options>>& table, const Usage& usage,
              Options* options) {
    for (int i = 1; i < argc; ++i)
        if (isHelp(argv[i])) {
            printHelp(usage, table);
            return Outcome::HelpShown;
        }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const Option<Options>* row = nullptr;
        for (const Option<Options>& candidate : table)
            if (arg == candidate.name) row = &candidate;
        const char* fault = nullptr;
        std::string value;
        if (!row) fault = "bad argument";
        else if (row->value && i + 1 >= argc) fault = "a value is missing after";
        else if (row->value) value = argv[++i];
        if (!fault && !row->set(*options, value)) fault = "bad value for";
        if (fault) {
            std::fprintf(stderr, "%s: %s %s\nusage: %s %s (--help lists the options)\n", usage.program, fault,
                         arg.c_str(), usage.program, usage.line);
            return Outcome::Refused;
        }
    }
    return Outcome::Parsed;
}

}  // namespace tooloptions

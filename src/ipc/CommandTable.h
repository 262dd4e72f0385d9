// CommandTable: the keywords of the command interface, each with the handler that answers it. Every
// handler group adds its rows (addTo); keywords are compared whole and exactly with the request's keyword
// (already upper-case), and no keyword appears twice, so no row shadows another.
//
// Ownership: the table holds its handlers by value; each row calls a method of its group, which must
// outlive the table. Threading: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "ipc/IPCRequest.h"
#include "ipc/ListenFor.h"

struct CommandRow {
    // Answers a request; may set `outcome` to a later outcome that the requester then waits for.
    using Handler = std::function<wxString(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome)>;
    // Answers a request in UTF-8 bytes (large reports).
    using Utf8Handler = std::function<std::string(const IPCRequest& request)>;

    const char* keyword;
    Handler handler;
    Utf8Handler utf8Handler;  // set in place of `handler`
};

using CommandTable = std::vector<CommandRow>;

struct CommandContext;

// A group of commands cut by what they act on: it adds a row for each of its commands, and its handlers read
// the context it was given (owned by the server, which outlives the group).
class CommandGroup {
public:
    explicit CommandGroup(const CommandContext& context) : context_(context) {}
    virtual ~CommandGroup() = default;
    CommandGroup(const CommandGroup&) = delete;
    CommandGroup& operator=(const CommandGroup&) = delete;

    virtual void addTo(CommandTable& table) = 0;

protected:
    const CommandContext& context_;
};

// Declares a handler with the signature that a row calls.
#define QV_COMMAND_HANDLER(name) wxString name(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome)

// A row that calls `method` of `group`.
template <class Group>
CommandRow commandRow(const char* keyword, Group* group,
                      wxString (Group::*method)(const IPCRequest&, std::shared_ptr<ListenFor>&)) {
    return {keyword,
            [group, method](const IPCRequest& request, std::shared_ptr<ListenFor>& outcome) {
                return (group->*method)(request, outcome);
            },
            nullptr};
}

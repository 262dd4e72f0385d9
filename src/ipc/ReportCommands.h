// ReportCommands: the commands that only report: the device list with the switches, the whole client state
// as XML (built as UTF-8 bytes), the command help, whether the client runs as the service, and its version.
//
// Ownership: owned by the IPCServer (see CommandGroup). Threading: main thread only.
#pragma once

#include <memory>
#include <string>

#include <wx/string.h>

#include "ipc/CommandTable.h"

class ReportCommands : public CommandGroup {
public:
    using CommandGroup::CommandGroup;
    void addTo(CommandTable& table) override;

private:
    QV_COMMAND_HANDLER(list);
    QV_COMMAND_HANDLER(help);
    QV_COMMAND_HANDLER(isService);
    QV_COMMAND_HANDLER(version);
    std::string clientState(const IPCRequest& request);
};

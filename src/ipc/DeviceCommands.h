// DeviceCommands: the commands about one device: use and stop using it (both wait for the device's next
// record), its nickname, its custom event, its auto-use rules and its information.
//
// Ownership: owned by the IPCServer (see CommandGroup). Threading: main thread only.
#pragma once

#include <memory>

#include <wx/string.h>

#include "ipc/CommandTable.h"

class DeviceCommands : public CommandGroup {
public:
    using CommandGroup::CommandGroup;
    void addTo(CommandTable& table) override;

private:
    QV_COMMAND_HANDLER(use);
    QV_COMMAND_HANDLER(stopUsing);
    QV_COMMAND_HANDLER(setNickname);
    QV_COMMAND_HANDLER(customEvent);
    QV_COMMAND_HANDLER(autoUsePort);
    QV_COMMAND_HANDLER(autoUseDevice);
    QV_COMMAND_HANDLER(autoUseDevicePort);
    QV_COMMAND_HANDLER(info);
    // A device command that posts one QualifiedAddressPayload event; `refusal` answers a bad address.
    template <int Id>
    wxString postForAddress(const IPCRequest& request, const char* refusal);
};

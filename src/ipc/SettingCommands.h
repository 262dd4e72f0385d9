// SettingCommands: the commands that reach the client's settings and parts from outside: a serialized bus
// event, the configuration reads and writes (each key checked against who asks, and what other users may store
// held to ConfigQuota, and saved a moment later with the others' writes), a connection's address and TLS peer,
// and the removal of the configuration at exit.
//
// Ownership: owned by the IPCServer (see CommandGroup). Threading: main thread only.
#pragma once

#include <memory>

#include <wx/string.h>

#include "ipc/CommandTable.h"

class Application;

class SettingCommands : public CommandGroup {
public:
    using CommandGroup::CommandGroup;
    void addTo(CommandTable& table) override;

private:
    QV_COMMAND_HANDLER(serializedEvent);
    QV_COMMAND_HANDLER(writeString);
    QV_COMMAND_HANDLER(writeBool);
    QV_COMMAND_HANDLER(writeInt);
    QV_COMMAND_HANDLER(readString);
    QV_COMMAND_HANDLER(readLong);
    QV_COMMAND_HANDLER(readBool);
    QV_COMMAND_HANDLER(connectionIp);
    QV_COMMAND_HANDLER(sslPeerInfo);
    QV_COMMAND_HANDLER(deleteConfigOnExit);

    Application* settings() const;  // the client's settings; null without a client
    // The refusal of a configuration write of `value` (ConfigKeyGuard, ConfigQuota, the setting's limits),
    // logged; empty when it may be stored. `key` receives the normalised key.
    wxString writeRefusal(const IPCRequest& request, wxString* key, const wxString& value) const;
    // The refusal of `value` for a setting that must stay above another (foundation/SettingRanges: the ping
    // time-out) when it is not above that one's value in force; empty otherwise.
    wxString rangeRefusal(const wxString& key, const wxString& value) const;
    // Stores a write of another requester than root or the client's own user (`text` as the entry will hold
    // it) and, when `save`, has it saved soon together with the others' (CommandHost::saveConfigurationSoon),
    // so that a flood of such writes costs the main thread a few saves a second, not one save each. A save
    // that then fails is logged; its writes stay in memory and are saved with the next save.
    wxString writeForOtherUser(const wxString& key, const wxString& text, bool save) const;
};

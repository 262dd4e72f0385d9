/*
 * Maps the switch commands to handlers that post bus events and answer "OK" as soon as the event
 * is posted. The reverse commands first read the current switch through the command context, so ON
 * and OFF post the toggle only when it would change the switch; the other handlers post
 * unconditionally and ignore the request.
 */
#include "ipc/SwitchCommands.h"

#include "foundation/AppExitRequestPayload.h"
#include "foundation/ClearAutoUsePayload.h"
#include "foundation/EventBus.h"
#include "ipc/CommandContext.h"

void SwitchCommands::addTo(CommandTable& table) {
    table.push_back(commandRow("EXIT", this, &SwitchCommands::exit));
    table.push_back(commandRow("SHOW", this, &SwitchCommands::show));
    table.push_back(commandRow("AUTOFIND", this, &SwitchCommands::toggleAutoFind));
    // Command words may hold spaces, and ON and OFF are separate rows, not arguments.
    table.push_back(commandRow("CLEAR LOG", this, &SwitchCommands::clearLog));
    table.push_back(commandRow("REVERSE", this, &SwitchCommands::toggleReverse));
    table.push_back(commandRow("REVERSE ON", this, &SwitchCommands::reverseOn));
    table.push_back(commandRow("REVERSE OFF", this, &SwitchCommands::reverseOff));
    table.push_back(commandRow("SSLREVERSE", this, &SwitchCommands::toggleSSLReverse));
    table.push_back(commandRow("SSLREVERSE ON", this, &SwitchCommands::sslReverseOn));
    table.push_back(commandRow("SSLREVERSE OFF", this, &SwitchCommands::sslReverseOff));
    table.push_back(commandRow("AUTO USE ALL", this, &SwitchCommands::toggleAutoUseAll));
    table.push_back(commandRow("AUTO USE CLEAR ALL", this, &SwitchCommands::autoUseClearAll));
}

wxString SwitchCommands::toggleAutoFind(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::postSignal<EVT_TOGGLE_AUTO_FIND>();
    return "OK";
}

wxString SwitchCommands::toggleAutoUseAll(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::postSignal<EVT_TOGGLE_AUTO_USE_ALL>();
    return "OK";
}

wxString SwitchCommands::autoUseClearAll(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    // The clear-all event carries "*" as its payload; the plain toggles carry none.
    Bus::post<EVT_AUTO_USE_CLEAR_ALL>(ClearAutoUsePayload("*"));
    return "OK";
}

template <int Id>
wxString SwitchCommands::toggleLookup(const char* key, const wxString& mode) {
    // An absent key reads as off.
    bool on = context_.settingOn(key, false);
    // Example: ReverseLookup on with mode "OFF" posts the toggle; on with "ON" posts nothing and
    // still answers "OK"; an empty mode always toggles. Case is ignored.
    if (mode.empty() || (on && mode.CmpNoCase("OFF") == 0) || (!on && mode.CmpNoCase("ON") == 0))
        Bus::postSignal<Id>();
    return "OK";
}

// All six reverse handlers pass a fixed key and mode, so the request's own arguments are never
// read.
wxString SwitchCommands::toggleReverse(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return toggleLookup<EVT_TOGGLE_REVERSE_LOOKUP>("/General/ReverseLookup", "");
}
wxString SwitchCommands::reverseOn(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return toggleLookup<EVT_TOGGLE_REVERSE_LOOKUP>("/General/ReverseLookup", "ON");
}
wxString SwitchCommands::reverseOff(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return toggleLookup<EVT_TOGGLE_REVERSE_LOOKUP>("/General/ReverseLookup", "OFF");
}
wxString SwitchCommands::toggleSSLReverse(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return toggleLookup<EVT_TOGGLE_SSL_REVERSE_LOOKUP>("/General/SSLReverseLookup", "");
}
wxString SwitchCommands::sslReverseOn(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return toggleLookup<EVT_TOGGLE_SSL_REVERSE_LOOKUP>("/General/SSLReverseLookup", "ON");
}
wxString SwitchCommands::sslReverseOff(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    return toggleLookup<EVT_TOGGLE_SSL_REVERSE_LOOKUP>("/General/SSLReverseLookup", "OFF");
}

wxString SwitchCommands::show(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::postSignal<EVT_DISPLAY_MAINFRAME>();
    return "OK";
}

wxString SwitchCommands::clearLog(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    Bus::postSignal<EVT_CLEAR_LOG>();
    return "OK";
}

wxString SwitchCommands::exit(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    // Answers "OK" as soon as the request is posted.
    Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(false));
    return "OK";
}

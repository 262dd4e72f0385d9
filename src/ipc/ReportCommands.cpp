/*
 * Registers the reporting commands in the command table and builds their answers from the
 * CommandContext (settings, service flag, optional host) and ProductInfo. Settings are read at
 * each call, so LIST and HELP show the switches as they are when asked.
 */
#include "ipc/ReportCommands.h"

#include <wx/app.h>

#include "foundation/ProductInfo.h"
#include "ipc/CommandContext.h"
#include "ipc/CommandHost.h"

void ReportCommands::addTo(CommandTable& table) {
    table.push_back(commandRow("LIST", this, &ReportCommands::list));
    // Registered through a lambda rather than commandRow, because clientState returns std::string
    // UTF-8 bytes and takes no outcome argument.
    table.push_back({"GET CLIENT STATE", nullptr, [this](const IPCRequest& request) { return clientState(request); }});
    table.push_back(commandRow("HELP", this, &ReportCommands::help));
    table.push_back(commandRow("IS SERVICE", this, &ReportCommands::isService));
    table.push_back(commandRow("VERSION", this, &ReportCommands::version));
}

wxString ReportCommands::list(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    auto onOff = [](bool on) { return on ? "on" : "off"; };
    wxString text = wxString::Format("%s IPC, below are the available devices:\n", ProductInfo::clientName);
    text += "(Value in brackets = address, * = Auto-Use)\n\n";
    // Without a host the device list is left out, but the switch lines below are still written.
    if (context_.host) text += context_.host->getStateAsString();
    const CommandContext& c = context_;
    // Auto-Find takes its default from the context; the other three switches default to off when
    // unset.
    const bool autoFind = c.settingOn("/General/AutoFind", c.autoFindDefault());
    text += wxString::Format("\nAuto-Find currently %s\n", onOff(autoFind));
    text += wxString::Format("Auto-Use All currently %s\n", onOff(c.settingOn("/AutoShare/All", false)));
    text += wxString::Format("Reverse Lookup currently %s\n", onOff(c.settingOn("/General/ReverseLookup", false)));
    text += wxString::Format("Reverse SSL Lookup currently %s\n",
                             onOff(c.settingOn("/General/SSLReverseLookup", false)));
    // Gives "<name> is running as a service" or "<name> not running as a service".
    text += wxString::Format("%s %s running as a service", ProductInfo::clientName, c.isService ? "is" : "not");
    return text;
}

std::string ReportCommands::clientState(const IPCRequest&) {
    // With no host the answer is still a well-formed XML document, an empty state element.
    return context_.host ? context_.host->getStateAsUtf8XML() : std::string("<state/>\n");
}

wxString ReportCommands::isService(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    // Answers the uppercase words "TRUE" or "FALSE", not a localized text.
    return context_.isService ? "TRUE" : "FALSE";
}

wxString ReportCommands::version(const IPCRequest&, std::shared_ptr<ListenFor>&) { return ProductInfo::version; }

wxString ReportCommands::help(const IPCRequest&, std::shared_ptr<ListenFor>&) {
    // Each switch entry names the action its keyword would take now.
    auto action = [this](const char* key, bool defaultValue) {
        // The label is the opposite of the current value: with /General/ReverseLookup on, the
        // entry reads "Turn reverse lookup off", which is what sending "REVERSE" would do.
        return context_.settingOn(key, defaultValue) ? "off" : "on";
    };
    const wxString autoUseAll = wxString::Format("Turn auto-use all devices %s", action("/AutoShare/All", false));
    const wxString autoFind =
        wxString::Format("Turn auto-find %s", action("/General/AutoFind", context_.autoFindDefault()));
    const wxString reverse = wxString::Format("Turn reverse lookup %s", action("/General/ReverseLookup", false));
    const wxString sslReverse =
        wxString::Format("Turn reverse SSL lookup %s", action("/General/SSLReverseLookup", false));
    // Label and usage pairs in the order they are printed; only the four switch labels change with
    // the settings.
    const wxString entries[][2] = {
        {"List devices", "\"LIST\""},
        {"Get the detailed full client state as an XML Document", "GET CLIENT STATE"},
        {"Use a device", "\"USE,<address>[,password]\""},
        {"Stop using a device", "\"STOP USING,<address>\""},
        {"Stop using all devices on all clients", "\"STOP USING ALL[,<address>[:port] | <Nexlume address>]\""},
        {"Stop using all devices just for this client", "\"STOP USING ALL LOCAL\""},
        {"Device Information", "\"DEVICE INFO,<address>\""},
        {"Server Information", "\"SERVER INFO,<server name>\""},
        {"Set device nickname", "\"DEVICE RENAME,<address>,<nickname>\""},
        {"Rename server", "\"SERVER RENAME,<hubaddress:port>,<new name>\""},
        {autoUseAll, "\"AUTO USE ALL\""},
        {"Turn Auto-use all devices on this hub on/off", "\"AUTO USE HUB,<server name>\""},
        {"Turn Auto-use any device on this port on/off", "\"AUTO USE PORT,<address>\""},
        {"Turn Auto-use this device on any port on/off", "\"AUTO USE DEVICE,<address>\""},
        {"Turn Auto-use this device on this port on/off", "\"AUTO USE DEVICE PORT,<address>\""},
        {"Clear all auto-use settings", "\"AUTO USE CLEAR ALL\""},
        {"Specify server to connect to", "\"MANUAL HUB ADD,<address>[:port] | <Nexlume address>\""},
        {"Remove a manually specified hub", "\"MANUAL HUB REMOVE,<address>[:port] | <Nexlume address>\""},
        {"Remove all manually specified hubs", "\"MANUAL HUB REMOVE ALL\""},
        {"Add a reverse client to the server", "\"ADD REVERSE,<server serial>,<client address[:port]>\""},
        {"Remove a reverse client from the server", "\"REMOVE REVERSE,<server serial>,<client address[:port]>\""},
        {"List all reverse clients", "\"LIST REVERSE,<server serial>\""},
        {"List manually specified hubs", "\"MANUAL HUB LIST\""},
        {"Clear client log", "\"CLEAR LOG\""},
        {"Set a custom device event", "\"CUSTOM EVENT,<address>,<event>\""},
        {autoFind, "\"AUTOFIND\""},
        {reverse, "\"REVERSE\""},
        {sslReverse, "\"SSLREVERSE\""},
        {"Shutdown the client", "\"EXIT\""},
        {"Help", "\"HELP\""},
    };
    wxString text = wxString::Format("\n%s (v%s) API commands (<> = required, [] = optional, | = OR):\n\n",
                                     ProductInfo::clientName, ProductInfo::version);
    // Each entry prints as its label and a colon, then its usage on the next line indented by four
    // spaces.
    for (const auto& entry : entries) text += wxString::Format("%s:\n    %s\n", entry[0], entry[1]);
    wxAppConsole* app = wxAppConsole::GetInstance();
    // The examples use the program's own argv[0], so the printed command matches how it was
    // started; the fixed name is used only without an app instance or arguments.
    wxString program = (app && app->argc > 0) ? wxString(app->argv[0]) : wxString("Quorvane");
    text += wxString::Format("\nE.g: To get a list of devices, %s -t \"LIST\"", program);
    text += wxString::Format("\nE.g: Use a device, %s -t \"USE,QNAP.114\"", program);
    return text;
}

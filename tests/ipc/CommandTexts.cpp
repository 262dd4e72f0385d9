/*
 * Builds the exact strings the client answers to HELP and LIST, so tests can compare whole replies
 * byte for byte. help() joins the fixed command table with the switch states in Switches. list()
 * wraps a device tree that the caller supplies with the same switch states and the service flag.
 * Neither function keeps state, so each result depends only on its arguments.
 */
#include "ipc/CommandTexts.h"

namespace commandtexts {

std::string help(const std::string& program, const Switches& on) {
    // HELP names the action a toggle command would take, so it inverts the state. A switch that is
    // on reads "off": autoFind true gives "Turn auto-find off:".
    auto action = [](bool state) { return std::string(state ? "off" : "on"); };
    // The leading literals are joined at compile time into one array. From the first + with
    // action()'s std::string onward, each + yields a std::string. program appears twice, once in
    // each closing example, followed by the " -t " flag.
    return "\nQuorvane Client (v5.4.7) API commands (<> = required, [] = optional, | = OR):\n\n"
           "List devices:\n    \"LIST\"\n"
           "Get the detailed full client state as an XML Document:\n    GET CLIENT STATE\n"
           "Use a device:\n    \"USE,<address>[,password]\"\n"
           "Stop using a device:\n    \"STOP USING,<address>\"\n"
           "Stop using all devices on all clients:\n    \"STOP USING ALL[,<address>[:port] | <Nexlume address>]\"\n"
           "Stop using all devices just for this client:\n    \"STOP USING ALL LOCAL\"\n"
           "Device Information:\n    \"DEVICE INFO,<address>\"\n"
           "Server Information:\n    \"SERVER INFO,<server name>\"\n"
           "Set device nickname:\n    \"DEVICE RENAME,<address>,<nickname>\"\n"
           "Rename server:\n    \"SERVER RENAME,<hubaddress:port>,<new name>\"\n"
           "Turn auto-use all devices " + action(on.autoUseAll) + ":\n    \"AUTO USE ALL\"\n"
           "Turn Auto-use all devices on this hub on/off:\n    \"AUTO USE HUB,<server name>\"\n"
           "Turn Auto-use any device on this port on/off:\n    \"AUTO USE PORT,<address>\"\n"
           "Turn Auto-use this device on any port on/off:\n    \"AUTO USE DEVICE,<address>\"\n"
           "Turn Auto-use this device on this port on/off:\n    \"AUTO USE DEVICE PORT,<address>\"\n"
           "Clear all auto-use settings:\n    \"AUTO USE CLEAR ALL\"\n"
           "Specify server to connect to:\n    \"MANUAL HUB ADD,<address>[:port] | <Nexlume address>\"\n"
           "Remove a manually specified hub:\n    \"MANUAL HUB REMOVE,<address>[:port] | <Nexlume address>\"\n"
           "Remove all manually specified hubs:\n    \"MANUAL HUB REMOVE ALL\"\n"
           "Add a reverse client to the server:\n    \"ADD REVERSE,<server serial>,<client address[:port]>\"\n"
           "Remove a reverse client from the server:\n    \"REMOVE REVERSE,<server serial>,<client address[:port]>\"\n"
           "List all reverse clients:\n    \"LIST REVERSE,<server serial>\"\n"
           "List manually specified hubs:\n    \"MANUAL HUB LIST\"\n"
           "Clear client log:\n    \"CLEAR LOG\"\n"
           "Set a custom device event:\n    \"CUSTOM EVENT,<address>,<event>\"\n"
           "Turn auto-find " + action(on.autoFind) + ":\n    \"AUTOFIND\"\n"
           "Turn reverse lookup " + action(on.reverse) + ":\n    \"REVERSE\"\n"
           "Turn reverse SSL lookup " + action(on.sslReverse) + ":\n    \"SSLREVERSE\"\n"
           "Shutdown the client:\n    \"EXIT\"\n"
           "Help:\n    \"HELP\"\n"
           "\nE.g: To get a list of devices, " + program + " -t \"LIST\""
           "\nE.g: Use a device, " + program + " -t \"USE,QNAP.114\"";
}

std::string list(const std::string& tree, const Switches& on, bool isService) {
    // LIST reports the current state rather than the action, so here true reads "on".
    auto state = [](bool value) { return std::string(value ? "on" : "off"); };
    // tree is inserted verbatim after the header's blank line. An empty tree gives
    // "\n\n\nAuto-Find currently". With isService false the text ends "Quorvane Client not running
    // as a service".
    return "Quorvane Client IPC, below are the available devices:\n"
           "(Value in brackets = address, * = Auto-Use)\n\n" +
           tree + "\nAuto-Find currently " + state(on.autoFind) + "\nAuto-Use All currently " + state(on.autoUseAll) +
           "\nReverse Lookup currently " + state(on.reverse) + "\nReverse SSL Lookup currently " +
           state(on.sslReverse) + "\nQuorvane Client " + (isService ? "is" : "not") + " running as a service";
}

}  // namespace commandtexts

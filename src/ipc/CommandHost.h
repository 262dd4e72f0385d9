// CommandHost: what the command table asks of the running client: its settings and the reports built
// from the mirror of servers and devices. The program's top level implements it; tests supply their own.
//
// Threading: every call on the main thread (the command table runs there).
#pragma once

#include <cstdint>
#include <string>

#include <wx/string.h>

class Application;

class CommandHost {
public:
    virtual ~CommandHost() = default;

    // The configuration and run flags the commands read and write (not owned; lives as long as the host).
    virtual Application& commandSettings() = 0;
    // The connection id of the first live server whose reported hostname matches (ignoring case), or -1.
    virtual int getConnectionIdFromHostname(const wxString& hostname) = 0;
    // The state reports ("GET CLIENT STATE" as UTF-8 bytes, for it can be large; "LIST", "SERVER INFO",
    // "DEVICE INFO").
    virtual std::string getStateAsUtf8XML() = 0;
    virtual wxString getStateAsString() = 0;
    virtual wxString getServerInfoAsString(const wxString& serverName) = 0;
    virtual wxString getDeviceInfoAsString(uint32_t address, uint16_t connectionId) = 0;

    // The manual server list: adds or removes a "host:port" server or a rendezvous address through the
    // lookup service whose entries they are (an added one is tried at once). False when the changed list
    // could not be saved. The command table also posts the removal events (EVT_MANUAL_LOOKUP_REMOVE_SERVER,
    // EVT_NEXLUME_LOOKUP_REMOVE_SERVER), so that the connection manager forgets the server. These defaults
    // leave the edit to the services' events: the adds post EVT_MANUAL_LOOKUP_ADD_SERVER and
    // EVT_NEXLUME_LOOKUP_ADD_SERVER; every default reports the list saved.
    virtual bool addManualServer(const wxString& host, int port);
    virtual bool removeManualServer(const wxString& host, int port);
    virtual bool addRendezvousAddress(const wxString& address);
    virtual bool removeRendezvousAddress(const wxString& address);

    // What the default adds do: post EVT_MANUAL_LOOKUP_ADD_SERVER and EVT_NEXLUME_LOOKUP_ADD_SERVER. Return true.
    static bool postManualServer(const wxString& host, int port);
    static bool postRendezvousAddress(const wxString& address);

    // Saves the configuration soon, on the main thread: the writes of requesters other than root and the
    // client's own user are saved together at most a few times a second, so that many of them cost the main
    // thread one save, not one each. The default saves at once.
    virtual void saveConfigurationSoon();

    // True when the latest record of the device shows it in use by this client.
    virtual bool isDeviceUsedByThisClient(uint32_t address, uint16_t connectionId) = 0;
};

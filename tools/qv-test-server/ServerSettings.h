// ServerSettings: what the test server keeps about itself and changes on a client's request: its name, its
// Nexlume state (available, switched on, id, PIN, status), its reverse client list and its ignore list.
// Each request returns the line the server prints for it and, where the server answers, the answer's type
// and data; the caller sends them. Pure data; no I/O.
//   RENAME name=<text>                         type 40, answered with a configuration change (41)
//   NEXLUME_SWITCH on=<0|1>                    type 75, answered with 41
//   REVERSE_ADD client=<host:port>             type 62 / REVERSE_REMOVE client=<host:port> type 63
//   REVERSE_LIST list=<text>                   type 64, answered with 65 (the entries joined by ",")
//   IGNORE entry=<vid/pid[/serial]>            type 61 / UNIGNORE entry=<text> type 80
//   IGNORE_LIST list=<text>                    type 78, answered with 79
// Options: --nexlume-available 0|1, --nexlume-enabled 0|1, --nexlume-id <base58>, --nexlume-pin <base58>,
// --nexlume-status N (the login answer's fields), --reverse-client host:port and --ignored vid/pid[/serial]
// (repeatable; the lists at start).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ServerReply {
    uint8_t type = 0;  // 0: no answer
    std::vector<unsigned char> data;
};

class ServerSettings {
public:
    // True when `arg` is one of the options above (then `value` was used).
    bool takeOption(const std::string& arg, const std::string& value);

    std::string name;
    std::string serial;
    bool nexlumeAvailable = false, nexlumeEnabled = false;
    unsigned char nexlumeId[16] = {};
    unsigned char nexlumePin[4] = {};
    int8_t nexlumeStatus = 0;
    std::vector<std::string> reverseClients;
    std::vector<std::string> ignored;
    std::string addedReverseClient;  // the client the last request added (empty when it added none)

    // Handles a request of `type` with its data; false for a type that is not a settings request.
    bool handle(uint8_t type, const unsigned char* data, size_t length, std::string* line, ServerReply* reply);

    // The data of a configuration change (type 41): name, serial and the Nexlume fields.
    std::vector<unsigned char> configRecord() const;
    // Writes the Nexlume fields at their places in the login answer's data (offsets 700 to 722).
    void writeLoginFields(unsigned char* data) const;
};

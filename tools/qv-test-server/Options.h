// Options: the test server's command line, as one table (Options.cpp): each option's name, the form of its
// value, what it does, and how it is set; "--help" prints it. "-c FILE" reads more options from a file, one
// per line (the option, a blank, its value; blank lines and lines starting with # are skipped). Options
// come in any order: the per-device answers (--bind-result, --unbind-result, --password) are applied once
// every device of the line is known.
//
// Parsing stops at the first bad argument: "qv-test-server: bad argument <arg>" on stderr (an option that
// reports its own fault says so instead) and parseOptions() answers Refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AdminService.h"
#include "DeviceRecords.h"
#include "RendezvousMode.h"
#include "ServerSettings.h"

struct Options {
    int port = 0;
    bool ipv6 = false;
    int protocol = 8;
    std::string name = "Test Hub", serial = "TESTSERIAL-0001";
    std::string hostName = "testhub.local";  // the login answer's host name
    uint32_t ackLen = 724;
    std::vector<Device> devices;
    int clientPingMs = 0;
    long silentAfter = -1, closeAfter = -1;
    long stopReadingAfter = -1;  // after N received messages: read and send nothing more, until the client leaves
    uint32_t compressionLimit = 384;
    long long timeInUse = 0;
    long answerBytes = -1;  // USB answers carry this many data bytes (an IN transfer's); -1: the request's
    bool printRequests = false;
    bool pushRecords = true;  // a device's record after each bind and unbind answer, as a real server sends it
    bool pushChangesOnly = false;  // with pushRecords: a record only when a bind or unbind changed the binding
    bool quietUsb = false;  // no RX line for USB traffic (types 20 and up): for benchmarks
    long floodRecords = 0;  // device records of distinct addresses sent after the real ones at enumeration
    int floodClientSeconds = 0;  // seconds of client messages after enumeration
    bool floodTextVaries = false;  // each flooded client message ends in its number
    long floodSmallFrames = 0;  // bare-header frames sent after enumeration
    int floodLz4Seconds = 0;    // seconds of 4 MiB LZ4 frames after enumeration
    uint8_t floodLz4Type = 250;
    int floodRecordUpdatesSeconds = 0;  // seconds of records of the same few devices, each one new
    bool floodRecordFlips = false;      // with it: each record switches its device between free and used
    int unknownPerSecond = 0;  // messages of a type no client handles a second, switched on and off by SIGWINCH
    uint32_t announceBytes = 0;  // a frame announced after enumeration, its body trickled
    int trickleMs = 100;
    uint32_t fillBytes = 0;      // a frame sent at once after enumeration, all but its last byte
    uint8_t fillType = 19;       // its message type (a USB answer)
    uint32_t fillAddress = 1;    // its device address
    bool fillAfterBind = false;  // the frame goes once its device is bound, not after enumeration
    uint32_t fillHeld = 1;       // bytes of the frame held back at first (the last never goes)
    int fillTrickleMs = 0;       // then the held ones but the last, one every N ms (0: none)
    uint32_t fillTrickleBytes = 1;  // ... so many at a time
    uint32_t neverDecodingBytes = 0;  // an LZ4 frame after enumeration whose body never gives a header
    bool neverDecodingRefused = false;  // ... one LZ4 refuses at once (0x00 then 0xFF) instead of 0xF0 then 0xFF
    bool pingFlood = false;      // once it stops reading (--stop-reading-after): client pings without end
    uint8_t version[3] = {6, 2, 1};  // major, minor, revision in the login answer
    std::string tlsCert, tlsKey, tlsCa;  // TLS in the server role when tlsCert is given
    int tlsTrickleMs = 0;                // --tls-trickle-ms: the handshake's bytes one at a time
    std::string reverseTarget;           // host:port of a client's reverse listener to connect out to
    bool reverseFollow = false;          // --reverse-follow: connect out to each reverse client added
    std::function<void(const std::string& client)> followReverse;  // set by main for --reverse-follow
    std::string reverseSource;           // the source address of that connection (empty: the system's choice)
    AdminService admin;
    ServerSettings settings;         // name, Nexlume state, reverse and ignore lists (see ServerSettings.h)
    RendezvousOptions rendezvous;    // see RendezvousMode.h
};

enum class ParseOutcome { Parsed, HelpShown, Refused };

// Reads the arguments (argv[0] is the program) into `options`. HelpShown: "--help" (or "-h") printed the
// table; Refused: a bad argument (reported on stderr).
ParseOutcome parseOptions(int argc, char** argv, Options* options);

#include "Options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "../common/ToolOptions.h"

namespace {

// What a setter made of its value: taken; bad (the parser reports "bad argument"); or refused, the fault
// already reported (or, as for --server-version, silent).
enum class Set { Taken, Bad, Refused };

using Setter = std::function<Set(Options&, const std::string& value)>;

struct Option {
    const char* name;
    const char* value;  // the form of its value; nullptr: the option takes none
    const char* help;
    Setter set;
};

Set taken(bool ok) { return ok ? Set::Taken : Set::Bad; }

int number(const std::string& value) { return std::atoi(value.c_str()); }
long longNumber(const std::string& value) { return std::atol(value.c_str()); }
long long longLongNumber(const std::string& value) { return std::atoll(value.c_str()); }
std::string text(const std::string& value) { return value; }

// A setter that stores `convert(value)` in `field`.
template <class Field, class Convert>
Setter store(Field Options::*field, Convert convert) {
    return [field, convert](Options& o, const std::string& v) {
        o.*field = Field(convert(v));
        return Set::Taken;
    };
}
// A setter for an option without a value: sets `field`.
Setter flag(bool Options::*field) {
    return [field](Options& o, const std::string&) {
        o.*field = true;
        return Set::Taken;
    };
}

Set readOptionsFile(const std::string& path, Options& o);
bool parseArguments(int argc, char** argv, Options* o);

// --bind-result, --unbind-result and --password: "address:value" for a device given anywhere on the line
// (or in an options file): they are applied once every option has been read.
struct DeviceAnswer {
    const char* option;
    std::string spec;
    std::function<void(Device&, const std::string&)> apply;
};
std::vector<DeviceAnswer>& pendingAnswers() {
    static std::vector<DeviceAnswer> pending;
    return pending;
}

Set deviceAnswer(const char* option, const std::string& spec, Options&,
                 const std::function<void(Device&, const std::string&)>& apply) {
    pendingAnswers().push_back({option, spec, apply});
    return Set::Taken;
}

// False (reported) when an answer names no device of the line.
bool applyDeviceAnswers(Options& o) {
    std::vector<DeviceAnswer> pending;
    pending.swap(pendingAnswers());
    for (const DeviceAnswer& answer : pending) {
        uint32_t address = 0;
        std::string text;
        Device* target = parseAddressValue(answer.spec, &address, &text) ? findDevice(o.devices, address) : nullptr;
        if (!target) {
            std::fprintf(stderr, "qv-test-server: %s %s names no device of the command line\n", answer.option,
                         answer.spec.c_str());
            return false;
        }
        answer.apply(*target, text);
    }
    return true;
}

// --device and --device-ext: one more device, as `parse` reads it.
Set addDevice(bool (*parse)(const std::string&, Device*), const std::string& spec, Options& o) {
    Device d;
    if (!parse(spec, &d)) return Set::Bad;
    o.devices.push_back(d);
    return Set::Taken;
}

Set rendezvous(const char* option, const std::string& value, Options& o) {
    bool usedValue = false;
    return taken(parseRendezvousOption(option, value, &o.rendezvous, &usedValue));
}

// Rows whose options another part of the server reads: ServerSettings (--nexlume-*, --reverse-client,
// --ignored) and AdminService (--admin-*).
Option settingsRow(const char* name, const char* value, const char* help) {
    return {name, value, help, [name](Options& o, const std::string& v) { return taken(o.settings.takeOption(name, v)); }};
}
Option adminRow(const char* name, const char* value, const char* help) {
    return {name, value, help, [name](Options& o, const std::string& v) { return taken(o.admin.takeOption(name, v)); }};
}

// Every option: name, value form, what it does, setter.
const std::vector<Option>& table() {
    static const std::vector<Option> options = {
        {"-c", "FILE", "more options from FILE, one per line: the option, a blank, its value",
         [](Options& o, const std::string& v) { return readOptionsFile(v, o); }},
        {"-r", "FILE", "every output line is appended to FILE too",
         [](Options&, const std::string& v) {
             if (appendEventsTo(v)) return Set::Taken;
             std::fprintf(stderr, "qv-test-server: cannot append to %s\n", v.c_str());
             return Set::Refused;
         }},
        {"--port", "N", "the loopback port to listen on (0: any free port)", store(&Options::port, number)},
        {"--ipv6", nullptr, "listen on ::1 instead of 127.0.0.1", flag(&Options::ipv6)},
        {"--protocol", "V", "the protocol version in the login answer (8)", store(&Options::protocol, number)},
        {"--name", "S", "the server's name (Test Hub)", store(&Options::name, text)},
        {"--host-name", "S",
         "the host name in the login answer (testhub.local): the client names devices <host>.<address>",
         store(&Options::hostName, text)},
        {"--serial", "S", "the server's serial (TESTSERIAL-0001)", store(&Options::serial, text)},
        {"--ack-len", "N", "the login answer's data length, 1..724 (below 187 breaks the format on purpose)",
         [](Options& o, const std::string& v) {
             return o.ackLen = uint32_t(std::max(1, std::min(724, number(v)))), Set::Taken;
         }},
        {"--client-ping-ms", "N", "sends a client ping every N ms", store(&Options::clientPingMs, number)},
        {"--silent-after", "N", "sends nothing more after N received messages",
         store(&Options::silentAfter, longNumber)},
        {"--stop-reading-after", "N",
         "after N received messages neither reads nor sends until the client leaves (prints STOPPED_READING)",
         store(&Options::stopReadingAfter, longNumber)},
        {"--close-after", "N", "drops the client after N received messages", store(&Options::closeAfter, longNumber)},
        {"--compression-limit", "N", "messages longer than N bytes go LZ4-compressed (384)",
         store(&Options::compressionLimit, longNumber)},
        {"--device", "vid:pid:address:vendor:product", "a shared device (repeatable)",
         [](Options& o, const std::string& v) { return addDevice(parseDevice, v, o); }},
        {"--device-ext", "key=value,...", "a shared device with more fields (repeatable; the keys below)",
         [](Options& o, const std::string& v) { return addDevice(parseDeviceExt, v, o); }},
        {"--devices", "FILE", "shared devices, one vid:pid:address:vendor:product line each",
         [](Options& o, const std::string& v) {
             std::ifstream file(v);
             Device d;
             for (std::string line; std::getline(file, line);)
                 if (!line.empty() && line[0] != '#' && parseDevice(line, &d)) o.devices.push_back(d);
             return Set::Taken;
         }},
        {"--print-requests", nullptr, "prints every received message as a REQ line after its RX line",
         flag(&Options::printRequests)},
        {"--push-records", nullptr,
         "sends a device's record again after every bind and unbind answer, as a real server does (the default)",
         [](Options& o, const std::string&) { return o.pushRecords = true, o.pushChangesOnly = false, Set::Taken; }},
        {"--push-changes-only", nullptr, "as --push-records, only when the answer changed the binding",
         [](Options& o, const std::string&) { return o.pushRecords = o.pushChangesOnly = true, Set::Taken; }},
        {"--no-push-records", nullptr,
         "sends no record after a bind or unbind answer (a use then never shows as done)",
         [](Options& o, const std::string&) { return o.pushRecords = o.pushChangesOnly = false, Set::Taken; }},
        {"--quiet-usb", nullptr, "no RX line for USB traffic (types 20 and up)", flag(&Options::quietUsb)},
        {"--flood-records", "N", "after enumeration, N records of distinct addresses from 100000 on",
         store(&Options::floodRecords, longNumber)},
        {"--flood-client-messages", "SECONDS", "after enumeration, client messages as fast as the client takes them",
         store(&Options::floodClientSeconds, number)},
        {"--flood-text-varies", nullptr, "each flooded client message ends in \" #<number>\"",
         flag(&Options::floodTextVaries)},
        {"--flood-small-frames", "N", "after enumeration, N frames of a bare 33-byte header",
         store(&Options::floodSmallFrames, longNumber)},
        {"--flood-record-updates", "SECONDS",
         "after enumeration, records of 16 devices (addresses 200000 on) in turn for that long, each with a new "
         "nickname",
         store(&Options::floodRecordUpdatesSeconds, number)},
        {"--flood-record-flips", nullptr,
         "with --flood-record-updates: each record switches its device between free and in use by another client",
         flag(&Options::floodRecordFlips)},
        {"--unknown-per-second", "N",
         "N small messages a second of a type no client handles, from the first SIGWINCH after enumeration; "
         "each later SIGWINCH switches them off or on again",
         store(&Options::unknownPerSecond, number)},
        {"--flood-lz4", "SECONDS", "after enumeration, frames whose LZ4 body expands to 4 MiB",
         store(&Options::floodLz4Seconds, number)},
        {"--flood-lz4-type", "T", "the message type of --flood-lz4's frames (250)",
         store(&Options::floodLz4Type, number)},
        {"--announce", "BYTES", "after enumeration, one frame of BYTES bytes whose body comes 1 KiB at a time",
         [](Options& o, const std::string& v) {
             o.announceBytes = uint32_t(std::min<unsigned long>(std::strtoul(v.c_str(), nullptr, 10), kLimit));
             return Set::Taken;
         }},
        {"--fill", "BYTES", "after enumeration, one uncompressed frame of BYTES bytes sent at once but its last byte",
         [](Options& o, const std::string& v) {
             o.fillBytes = uint32_t(std::min<unsigned long>(std::strtoul(v.c_str(), nullptr, 10), kLimit));
             return Set::Taken;
         }},
        {"--answer-bytes", "N", "USB answers carry N data bytes whatever their request carried (an IN transfer)",
         store(&Options::answerBytes, longNumber)},
        {"--fill-type", "T", "the message type of --fill's frame (19, a USB answer)", store(&Options::fillType, number)},
        {"--fill-address", "A", "the device address of --fill's frame (1)", store(&Options::fillAddress, longNumber)},
        {"--fill-held", "BYTES", "the bytes of --fill's frame held back at first (1); the last never goes",
         [](Options& o, const std::string& v) {
             o.fillHeld = uint32_t(std::max(1L, std::min<long>(std::atol(v.c_str()), long(kLimit))));
             return Set::Taken;
         }},
        {"--fill-trickle-ms", "N", "after --fill's frame, its held bytes but the last, one every N ms",
         store(&Options::fillTrickleMs, number)},
        {"--fill-after-bind", nullptr, "--fill's frame goes once the client has bound its device (a device in use)",
         flag(&Options::fillAfterBind)},
        {"--fill-trickle-bytes", "N", "--fill-trickle-ms trickles N held bytes at a time (1)",
         [](Options& o, const std::string& v) {
             o.fillTrickleBytes = uint32_t(std::max(1L, std::min<long>(std::atol(v.c_str()), long(kLimit))));
             return Set::Taken;
         }},
        {"--never-decoding", "BYTES",
         "after enumeration, one LZ4 frame of BYTES body bytes (decoding to 50 MiB) that never gives a message "
         "header: 0xF0 then 0xFF bytes, a literal length without end, sent as fast as the client takes it",
         [](Options& o, const std::string& v) {
             o.neverDecodingBytes = uint32_t(std::min<unsigned long>(std::strtoul(v.c_str(), nullptr, 10), kLimit));
             return Set::Taken;
         }},
        {"--never-decoding-refused", nullptr, "--never-decoding's body is 0x00 then 0xFF bytes, which LZ4 refuses at once",
         flag(&Options::neverDecodingRefused)},
        {"--ping-flood", nullptr, "once it stops reading (--stop-reading-after), client pings as fast as they go out",
         flag(&Options::pingFlood)},
        {"--trickle-ms", "N", "the pause between --announce's pieces (100)",
         [](Options& o, const std::string& v) { return o.trickleMs = std::max(1, number(v)), Set::Taken; }},
        {"--tls-cert", "FILE", "TLS in the server role with this PEM certificate (and key)",
         store(&Options::tlsCert, text)},
        {"--tls-key", "FILE", "the key, when not in the certificate's file", store(&Options::tlsKey, text)},
        {"--tls-ca", "FILE", "requires a client certificate that verifies against FILE", store(&Options::tlsCa, text)},
        {"--tls-trickle-ms", "N", "sends the handshake one byte every N ms", store(&Options::tlsTrickleMs, number)},
        {"--tls-suites", "NAME,...", "takes only these cipher suites (the TLS library's names, such as "
         "TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256)", store(&Options::tlsSuites, text)},
        {"--reverse", "HOST:PORT", "connects out to a client's reverse listener once, after LISTENING",
         store(&Options::reverseTarget, text)},
        {"--reverse-follow", nullptr, "connects out to each reverse client a client adds (a forked copy serves it)",
         flag(&Options::reverseFollow)},
        {"--reverse-from", "ADDRESS", "the source address of --reverse's connection (other than 127.0.0.1 and ::1 only "
                                      "inside a private network namespace)",
         store(&Options::reverseSource, text)},
        {"--time-in-use", "N", "answers a time-in-use request with N", store(&Options::timeInUse, longLongNumber)},
        {"--server-version", "M.m.r", "the version in the login answer (6.2.1)",
         [](Options& o, const std::string& v) {
             unsigned parts[3] = {0, 0, 0};
             if (std::sscanf(v.c_str(), "%u.%u.%u", &parts[0], &parts[1], &parts[2]) != 3) return Set::Refused;
             for (int k = 0; k < 3; ++k) o.version[k] = uint8_t(parts[k]);
             return Set::Taken;
         }},
        {"--bind-result", "address:r1,r2,...", "the bind answers in turn, the last one repeating",
         [](Options& o, const std::string& v) {
             return deviceAnswer("--bind-result", v, o,
                                 [](Device& d, const std::string& text) { d.bindResults = parseResults(text); });
         }},
        {"--unbind-result", "address:result", "the unbind answer",
         [](Options& o, const std::string& v) {
             return deviceAnswer("--unbind-result", v, o, [](Device& d, const std::string& text) {
                 d.unbindResult = int32_t(std::atol(text.c_str())), d.hasUnbindResult = true;
             });
         }},
        {"--password", "address:md5hex", "the device's password digest (a bind answers -7 until it came)",
         [](Options& o, const std::string& v) {
             return deviceAnswer("--password", v, o,
                                 [](Device& d, const std::string& text) { d.passwordHex = text; });
         }},
        {"--rendezvous", "HOST:PORT", "rendezvous mode: registers with this service instead of listening",
         [](Options& o, const std::string& v) { return rendezvous("--rendezvous", v, o); }},
        {"--rendezvous-id", "BASE58", "the server's own rendezvous id (16 bytes)",
         [](Options& o, const std::string& v) { return rendezvous("--rendezvous-id", v, o); }},
        {"--rendezvous-pin", "BASE58", "the server's own rendezvous PIN (4 bytes)",
         [](Options& o, const std::string& v) { return rendezvous("--rendezvous-pin", v, o); }},
        {"--rendezvous-address", "IPV4", "the address of the interface to register from",
         [](Options& o, const std::string& v) { return rendezvous("--rendezvous-address", v, o); }},
        {"--rendezvous-punch", "answer|punch|both", "who punches and who answers",
         [](Options& o, const std::string& v) { return rendezvous("--rendezvous-punch", v, o); }},
        {"--rendezvous-link-never", nullptr, "takes the path but never opens or accepts the link",
         [](Options& o, const std::string&) { return rendezvous("--rendezvous-link-never", "", o); }},
        settingsRow("--nexlume-available", "0|1", "the login answer's Nexlume available flag"),
        settingsRow("--nexlume-enabled", "0|1", "the login answer's Nexlume switch"),
        settingsRow("--nexlume-id", "BASE58", "the server's Nexlume id (16 bytes)"),
        settingsRow("--nexlume-pin", "BASE58", "the server's Nexlume PIN (4 bytes)"),
        settingsRow("--nexlume-status", "N", "the login answer's Nexlume status"),
        settingsRow("--reverse-client", "HOST:PORT", "an entry of the reverse client list at start (repeatable)"),
        settingsRow("--ignored", "VID/PID[/SERIAL]", "an entry of the ignore list at start (repeatable)"),
        adminRow("--admin-document", "FILE", "the administration document, sent encrypted when asked for"),
        adminRow("--admin-password", "TEXT", "the administration password in force"),
        adminRow("--admin-answer", "COMMAND=RESULT", "the result of a remote execution of COMMAND (else echoed)"),
    };
    return options;
}

Set readOptionsFile(const std::string& path, Options& o) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "qv-test-server: cannot read %s\n", path.c_str());
        return Set::Refused;
    }
    std::vector<std::string> words = {"qv-test-server"};
    for (std::string line; std::getline(file, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t blank = line.find(' ');
        words.push_back(line.substr(0, blank));
        if (blank != std::string::npos) words.push_back(line.substr(blank + 1));
    }
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(&word[0]);
    return parseArguments(int(args.size()), args.data(), &o) ? Set::Taken : Set::Refused;
}

const Option* find(const std::string& arg) {
    for (const Option& option : table())
        if (arg == option.name) return &option;
    return nullptr;
}

const char* const kNotes =
    "--device-ext keys: address, vid, pid (hex), vendor, product, state (the flags byte; 1, 3 while bound),\n"
    "nickname, serial, configs, interfaces, class, subclass, protocol, clientId, clientHost (in use by\n"
    "another client), hide, speed (the bind answer's speed byte), len (record data length, 226..499).\n"
    "\n"
    "Output (standard output, one line per event): LISTENING <port>; CONNECTED / DISCONNECTED; RX type=<t>\n"
    "size=<n> per message received (and lz4=<n>, its frame's body, when it came compressed); LOGIN clientId=\n"
    "host=; PING_ACK time=; BAD_FRAME <reason>; PASSWORD address= ok= prefix=; NICKNAME address= name=;\n"
    "RENAME, NEXLUME_SWITCH, REVERSE_ADD, REVERSE_REMOVE,\n"
    "REVERSE_LIST, IGNORE, UNIGNORE, IGNORE_LIST; REMOTE_EXEC command= callback= data=; ADMIN_PASSWORD\n"
    "changed length=; ADMIN_REQUESTED; BOUND address=; RELEASED address=; ADMIN_PUSHED; STOPPED_READING;\n"
    "FLOODED records=; FILLED bytes=; NEVER_DECODING bytes=;\n"
    "with TLS TLS_OFFERED <suite>,... (the client's, in its order), TLS_OK <suite> or TLS_FAILED -0x<code>,\n"
    "CLIENT_CERT <subject>; in reverse mode REVERSE_CONNECTED\n"
    "or REVERSE_FAILED; in rendezvous mode REGISTERED, PATH, LINK OPEN / FAILED / NEVER, PACKET REFUSED.\n"
    "Signals: SIGUSR1 frees the devices held by other clients, SIGUSR2 sends the administration document\n"
    "unasked (a client leaves one over 4 KiB unread), SIGHUP sends the largest frame.\n";

const tooloptions::Usage kUsage = {
    "qv-test-server", "[OPTION]...",
    "A small USB server for tests and trials: speaks the server protocol on a loopback port, serves one\n"
    "client at a time, shares the devices given, answers use and stop-using requests and echoes USB requests.",
    kNotes};

bool parseArguments(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        const Option* option = find(arg);
        Set result = option ? option->set(*o, option->value ? value() : std::string()) : Set::Bad;
        if (result == Set::Refused) return false;
        if (result == Set::Bad) {
            std::fprintf(stderr, "qv-test-server: bad argument %s (--help lists the options)\n", arg.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

ParseOutcome parseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i)
        if (tooloptions::isHelp(argv[i])) {
            tooloptions::printHelp(kUsage, table());
            return ParseOutcome::HelpShown;
        }
    pendingAnswers().clear();
    if (!parseArguments(argc, argv, o) || !applyDeviceAnswers(*o)) return ParseOutcome::Refused;
    return ParseOutcome::Parsed;
}

// qv-test-server: a small USB server for tests. It speaks the server side of the client's wire format
// (8-byte frame prefix, LZ4 bodies above the compression limit, 33-byte little-endian message header),
// written here independently of the client's framing code so that tests check one against the other.
//
// It listens on a loopback port, serves one client at a time, answers login (protocol version 8 unless
// told otherwise), server pings, device enumeration, use and stop-using requests, echoes USB requests with
// their reply type, and prints one line per event on stdout so tests can assert on what the client sent:
//   LISTENING <port>            once, when ready
//   CONNECTED / DISCONNECTED    per client
//   RX type=<t> size=<total>    every message received (total = 33 + dataLen)
//   LOGIN clientId=<text> host=<text>
//   PING_ACK time=<seconds>
//   BAD_FRAME <reason>          a frame that breaks the format (the client is then dropped)
//
// Options: -c FILE (more options, one per line: the option, a blank, its value), -r FILE (every output line is
// appended there too), --port N (0: any free port), --ipv6, --protocol V, --name S, --serial S, --ack-len N (login
// answer data length, 1..724; below 187 breaks the format on purpose), --device vid:pid:address:vendor:product (repeatable), --devices FILE (one
// such line each), --client-ping-ms N, --silent-after N (stop sending after N received messages),
// --close-after N (drop the client after N received messages), --stop-reading-after N (after N received
// messages neither read nor send until the client leaves; prints STOPPED_READING), --compression-limit N, --quiet-usb (no RX line
// for USB traffic, types 20 and up, so a benchmark measures the relay rather than this output),
// --flood-records N (after the devices' records at enumeration, N records of distinct addresses from 100000 on,
// as a hostile server floods; prints FLOODED records=N when all are sent), --flood-client-messages SECONDS
// (after enumeration, client messages (type 45, the same text each time) as fast as the client takes them for
// SECONDS, requests still answered in between; prints FLOODED client-messages=N at the end); with
// --flood-text-varies each of their texts ends in " #<number>" (0, 1, ...), so no two are alike.
// --flood-small-frames N (after enumeration, N frames of a bare 33-byte header as fast as the client takes
// them, requests still answered in between: in turn a type no client handles (200), a device record, a client
// message and a server notice without their data, and a server-ping answer nobody asked for; prints FLOODED
// small-frames=N when all are sent).
// --flood-lz4 SECONDS (after enumeration, for SECONDS, frames whose LZ4 body expands to 4 MiB, the most
// compressible kind (a message of type 250, which no client handles, its data all zero), as fast as the
// client takes them, requests still answered in between; prints FLOODED lz4=N at the end); --flood-lz4-type T
// gives them type T instead (19, a USB answer, makes the client decode each whole).
// --announce BYTES (after enumeration, one uncompressed frame of BYTES bytes in all, type 250, whose body then
// comes 1 KiB every --trickle-ms milliseconds (100 by default): a server that announces much and sends little;
// nothing else is sent meanwhile, as it would break the frame; prints ANNOUNCED bytes=N first).
// Device requests: --device-ext key=value,... (repeatable; keys address, vid, pid (hex), vendor, product,
// state (the flags byte; default 1, 3 when bound), nickname, serial, configs, interfaces, class, subclass,
// protocol, clientId, clientHost, hide, len (record data length, 226..499)), --bind-result address:result,
// --unbind-result address:result, --password address:md5hex (the bind answers -7 until a password request
// with that digest arrives, -8 after a wrong one; every password request is acknowledged with type 67),
// --time-in-use N (answers type 81 with type 82 carrying N). --bind-result also takes a list ("7:-6,1"):
// the answers are given in turn and the last one repeats. Each client session starts with no device bound
// and no password given (a server frees a client's devices when it leaves).
// A device shown in use by another client (state with bit 2 set, not bound in this session) refuses a
// bind with -5 unless --bind-result says otherwise. --push-records sends a device's record again after
// every bind answer and every unbind (as a server tells its clients of each change); with --push-changes-only
// only after a bind or unbind that changed whether the device is bound (none for a bind of a device this
// client holds already, nor for a refused bind). SIGUSR1 frees every
// device held by another client: its record (state 1, no client) is sent and
//   RELEASED address=<a>
// is printed. With --print-requests every received message
// is also printed (after its RX line) as
//   REQ type=<t> address=<a> data=<hex of up to 512 data bytes>
// Every password request (type 66) is printed as
//   PASSWORD address=<a> ok=<0|1> prefix=<text after the 32 digits>
// Server version: --server-version M.m.r (the version in the login answer; 6.2.1 by default). Device key
// speed=N: the deviceSpeed byte of the bind answer (2 by default); when given, the bind answer also carries
// the product name at its data offset 65558.
// TLS: --tls-cert FILE (PEM certificate; the key in the same file unless --tls-key FILE) makes every session
// TLS in the server role; --tls-ca FILE then requires a client certificate that verifies against it. Printed:
//   TLS_OK <cipher suite> / TLS_FAILED -0x<code>      per handshake
//   CLIENT_CERT <subject>                              when the client presented a certificate
// --tls-trickle-ms N sends the server's handshake one byte every N ms (printing TLS_TRICKLING first), as a
// hostile server that keeps a client in its handshake; over a rendezvous link each byte is a packet.
// Reverse mode: --reverse HOST:PORT connects out to a client's reverse listener once, after LISTENING, and
// serves that session as usual (printing REVERSE_CONNECTED or REVERSE_FAILED first), then accepts as usual.
// Server settings (see ServerSettings.h): rename (40), Nexlume switch (75), reverse client list (62 to 65),
// ignore list (61, 78 to 80) and the login answer's Nexlume fields. A nickname request (42) is printed as
//   NICKNAME address=<a> name=<text>
// and the device's record, with the nickname, is sent again.
// Administration channel (see AdminService.h): --admin-document FILE, --admin-password TEXT,
// --admin-answer COMMAND=RESULT (repeatable). SIGUSR2 sends the document (type 55) unasked and prints
// ADMIN_PUSHED.
// SIGHUP sends one frame whose LZ4 body expands to the size limit (52,428,800 bytes: a message of type 250,
// which no client handles, its data all zero), prints BIG_FRAME_SENT and then sends a client ping, whose
// answer (PING_ACK) shows that the client has read the frame: a hostile server that makes the client decode
// the largest message it accepts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <lz4.h>

#include "RendezvousMode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ServerLink.h"
#include "ServerSettings.h"
#include "AdminService.h"

namespace {

constexpr uint32_t kHeader = 33;
constexpr uint32_t kLimit = 52428800;

struct Device {
    uint16_t vid = 0, pid = 0;
    uint32_t address = 0;
    std::string vendor, product;
    bool bound = false;
    // --device-ext fields
    int flags = -1;  // -1: 1, or 3 while bound
    std::string nickname, serial, clientId, clientHost;
    uint8_t configs = 0, interfaces = 0, cls = 0, subclass = 0, protocol = 0;
    bool hide = false;
    uint32_t recordLen = 499;
    int speed = -1;  // -1: high speed (2) in a short bind answer without the product name
    // answers
    std::vector<int32_t> bindResults{1};  // answers in turn; the last one repeats
    size_t bindAnswers = 0;
    int32_t unbindResult = 0;
    bool hasUnbindResult = false;
    std::string passwordHex;  // empty: no password
    int passwordState = 0;    // 0 none sent, 1 right, 2 wrong
};

struct Options {
    int port = 0;
    bool ipv6 = false;
    int protocol = 8;
    std::string name = "Test Hub", serial = "TESTSERIAL-0001";
    uint32_t ackLen = 724;
    std::vector<Device> devices;
    int clientPingMs = 0;
    long silentAfter = -1, closeAfter = -1;
    long stopReadingAfter = -1;  // after N received messages: read and send nothing more, until the client leaves
    uint32_t compressionLimit = 384;
    long long timeInUse = 0;
    bool printRequests = false;
    bool pushRecords = false;
    bool pushChangesOnly = false;  // with pushRecords: a record only when a bind or unbind changed the binding
    bool quietUsb = false;  // no RX line for USB traffic (types 20 and up): for benchmarks
    long floodRecords = 0;  // device records of distinct addresses sent after the real ones at enumeration
    int floodClientSeconds = 0;  // seconds of client messages after enumeration
    bool floodTextVaries = false;  // each flooded client message ends in its number
    long floodSmallFrames = 0;  // bare-header frames sent after enumeration
    int floodLz4Seconds = 0;    // seconds of 4 MiB LZ4 frames after enumeration
    uint8_t floodLz4Type = 250;
    uint32_t announceBytes = 0;  // a frame announced after enumeration, its body trickled
    int trickleMs = 100;
    uint8_t version[3] = {6, 2, 1};  // major, minor, revision in the login answer
    std::string tlsCert, tlsKey, tlsCa;  // TLS in the server role when tlsCert is given
    int tlsTrickleMs = 0;                // --tls-trickle-ms: the handshake's bytes one at a time
    std::string reverseTarget;           // host:port of a client's reverse listener to connect out to
    AdminService admin;
    ServerSettings settings;         // name, Nexlume state, reverse and ignore lists (see ServerSettings.h)
    RendezvousOptions rendezvous;    // see RendezvousMode.h
};

using Bytes = std::vector<unsigned char>;

volatile sig_atomic_t releaseRequested = 0;
void requestRelease(int) { releaseRequested = 1; }
volatile sig_atomic_t adminPushRequested = 0;
void requestAdminPush(int) { adminPushRequested = 1; }
volatile sig_atomic_t bigFrameRequested = 0;
void requestBigFrame(int) { bigFrameRequested = 1; }

bool heldByOther(const Device& d) { return d.flags >= 0 && (d.flags & 2) != 0 && !d.bound; }

void put32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
void put16(unsigned char* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
uint32_t get32(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

FILE* eventFile = nullptr;  // "-r": event lines are appended here too

void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    if (eventFile) {
        std::fprintf(eventFile, "%s\n", line.c_str());
        std::fflush(eventFile);
    }
}

// A message: 33 header bytes (type at 0, address at 25, dataLen at 29) and its data.
Bytes message(uint8_t type, uint32_t dataLen, uint32_t address = 0) {
    Bytes m(kHeader + dataLen, 0);
    m[0] = type;
    put32(&m[25], address);
    put32(&m[29], dataLen);
    return m;
}

void putText(Bytes& m, size_t offset, size_t width, const std::string& text) {
    std::memcpy(&m[kHeader + offset], text.data(), std::min(text.size(), width - 1));
}

bool readAll(ServerLink& link, unsigned char* at, size_t length) {
    while (length > 0) {
        ssize_t n = link.read(at, length);
        if (n <= 0) return false;
        at += n;
        length -= size_t(n);
    }
    return true;
}

bool writeAll(ServerLink& link, const unsigned char* at, size_t length) {
    while (length > 0) {
        ssize_t n = link.write(at, length);
        if (n <= 0) return false;
        at += n;
        length -= size_t(n);
    }
    return true;
}

std::string hex(const unsigned char* at, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[at[i] >> 4];
        out += digits[at[i] & 15];
    }
    return out;
}

class Session {
    static constexpr int kSignalSliceMs = 100;

public:
    Session(ServerLink& link, Options& options) : link_(link), fd_(link.fd()), options_(options) {}

    void run() {
        say("CONNECTED");
        for (Device& d : options_.devices) d.passwordState = 0, d.bound = false;  // a new client starts afresh
        auto nextPing = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.clientPingMs);
        while (true) {
            // A signal that came while a message was read or handled only set its flag, so the flags are
            // looked at on every turn and the wait is cut into short slices.
            if (releaseRequested) releaseHeld();
            if (adminPushRequested) pushAdminDocument();
            if (bigFrameRequested) sendBigFrame();
            int waitMs = kSignalSliceMs;
            if (options_.clientPingMs > 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextPing - std::chrono::steady_clock::now());
                waitMs = int(std::min<long long>(kSignalSliceMs, std::max<long long>(0, left.count())));
            }
            pollfd entry{fd_, POLLIN, 0};
            const bool flooding = floodingClientMessages() || smallFramesLeft_ > 0 || floodingLz4();
            if (announcedLeft_ > 0) waitMs = std::min(waitMs, std::max(0, int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                                    nextTrickle_ - std::chrono::steady_clock::now())
                                                                                    .count())));
            int ready = link_.hasBuffered() ? 1 : poll(&entry, 1, flooding ? 0 : waitMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) break;
            if (announcedLeft_ > 0 && std::chrono::steady_clock::now() >= nextTrickle_ && !trickle()) break;
            if (ready == 0 && flooding) {
                if (floodingLz4()) {
                    if (!sendLz4Frames(4)) break;
                } else if (smallFramesLeft_ == 0) {
                    sendClientMessages(64);
                } else if (!sendSmallFrames(256)) {
                    break;
                }
                continue;
            }
            if (ready == 0 && (options_.clientPingMs <= 0 || std::chrono::steady_clock::now() < nextPing)) continue;
            if (ready == 0) {
                sendMsg(message(12, 0));
                nextPing = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.clientPingMs);
                continue;
            }
            Bytes m;
            if (!readFrame(&m)) break;
            ++received_;
            handle(m);
            if (options_.closeAfter >= 0 && received_ >= options_.closeAfter) break;
            if (options_.stopReadingAfter >= 0 && received_ >= options_.stopReadingAfter) {
                say("STOPPED_READING");
                waitForClientToLeave();
                break;
            }
        }
        say("DISCONNECTED");
    }

private:
    bool floodingLz4() {
        if (lz4End_ == std::chrono::steady_clock::time_point()) return false;
        if (std::chrono::steady_clock::now() < lz4End_) return true;
        lz4End_ = {};
        say("FLOODED lz4=" + std::to_string(lz4Sent_));
        return false;
    }

    // Frames whose LZ4 body expands to 4 MiB; false when the link broke. Built once (each is small).
    bool sendLz4Frames(int count) {
        static const Bytes frame = frameOf(message(options_.floodLz4Type, (4u << 20) - kHeader), 0);
        for (int i = 0; i < count; ++i) {
            if (!writeAll(link_, frame.data(), frame.size())) return false;
            ++lz4Sent_;
        }
        return true;
    }

    // The announced frame's head, then its body 1 KiB at a time; nothing else goes out meanwhile.
    void startAnnounced() {
        Bytes head(kHeader, 0);
        head[0] = 250;
        put32(&head[29], options_.announceBytes - kHeader);
        Bytes frame(8);
        put32(&frame[4], options_.announceBytes);
        frame.insert(frame.end(), head.begin(), head.end());
        writeAll(link_, frame.data(), frame.size());
        announcedLeft_ = options_.announceBytes - kHeader;
        nextTrickle_ = std::chrono::steady_clock::now();
        say("ANNOUNCED bytes=" + std::to_string(options_.announceBytes));
    }

    bool trickle() {
        static const Bytes zeros(1024, 0);
        const size_t n = std::min<size_t>(zeros.size(), announcedLeft_);
        if (!writeAll(link_, zeros.data(), n)) return false;
        announcedLeft_ -= n;
        nextTrickle_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.trickleMs);
        return true;
    }

    bool floodingClientMessages() {
        if (floodEnd_ == std::chrono::steady_clock::time_point()) return false;
        if (std::chrono::steady_clock::now() < floodEnd_) return true;
        floodEnd_ = {};
        say("FLOODED client-messages=" + std::to_string(floodSent_));
        return false;
    }

    void sendClientMessages(int count) {
        for (int i = 0; i < count; ++i) {
            std::string text = "A message from a flooding server";
            if (options_.floodTextVaries) text += " #" + std::to_string(floodSent_ + i);
            Bytes m = message(45, 32 + uint32_t(text.size()) + 1);
            putText(m, 32, text.size() + 1, text);
            sendMsg(m);
        }
        floodSent_ += count;
    }

    // Up to `count` more bare-header frames, written at once; false when the link broke.
    bool sendSmallFrames(long count) {
        static const uint8_t types[] = {200, 16, 45, 24, 11};
        count = std::min(count, smallFramesLeft_);
        Bytes frames;
        frames.reserve(size_t(count) * (8 + kHeader));
        for (long i = 0; i < count; ++i) {
            const Bytes frame = frameOf(message(types[smallFramesSent_ % 5], 0), options_.compressionLimit);
            frames.insert(frames.end(), frame.begin(), frame.end());
            ++smallFramesSent_;
        }
        smallFramesLeft_ -= count;
        const bool written = writeAll(link_, frames.data(), frames.size());
        if (written && smallFramesLeft_ == 0) say("FLOODED small-frames=" + std::to_string(smallFramesSent_));
        return written;
    }

    // Neither reads nor sends: returns when the client has closed its side (or the link broke).
    void waitForClientToLeave() {
        for (;;) {
            pollfd entry{fd_, POLLRDHUP, 0};
            const int ready = poll(&entry, 1, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready != 0) return;
        }
    }

    bool readFrame(Bytes* out) {
        unsigned char prefix[8];
        if (!readAll(link_, prefix, 8)) return false;
        const uint32_t compressed = get32(prefix), total = get32(prefix + 4);
        if (compressed > kLimit || total > kLimit || total < kHeader) return bad("sizes");
        Bytes body(compressed ? compressed : total);
        if (!readAll(link_, body.data(), body.size())) return false;
        if (compressed) {
            out->assign(total, 0);
            int n = LZ4_decompress_safe(reinterpret_cast<const char*>(body.data()), reinterpret_cast<char*>(out->data()),
                                        int(compressed), int(total));
            if (n != int(total)) return bad("lz4");
        } else {
            *out = std::move(body);
        }
        if (kHeader + uint64_t(get32(&(*out)[29])) != total) return bad("dataLen");
        return true;
    }

    bool bad(const char* reason) {
        say(std::string("BAD_FRAME ") + reason);
        return false;
    }

    void sendMsg(const Bytes& m) {
        if (options_.silentAfter >= 0 && received_ >= options_.silentAfter) return;
        if (announcedLeft_ > 0) return;  // in the middle of the announced frame: nothing else fits in
        const Bytes frame = frameOf(m, options_.compressionLimit);
        writeAll(link_, frame.data(), frame.size());
    }

    // The frame of `m`: its body LZ4-compressed when longer than `limit` and smaller so.
    static Bytes frameOf(const Bytes& m, uint32_t limit) {
        Bytes frame(8);
        put32(&frame[4], uint32_t(m.size()));
        if (m.size() > limit) {
            Bytes block(size_t(LZ4_compressBound(int(m.size()))));
            int n = LZ4_compress_default(reinterpret_cast<const char*>(m.data()), reinterpret_cast<char*>(block.data()),
                                         int(m.size()), int(block.size()));
            if (n > 0 && size_t(n) < m.size()) {
                put32(&frame[0], uint32_t(n));
                frame.insert(frame.end(), block.begin(), block.begin() + n);
                return frame;
            }
        }
        frame.insert(frame.end(), m.begin(), m.end());
        return frame;
    }

    void handle(Bytes& m) {
        const uint8_t type = m[0];
        const uint32_t dataLen = uint32_t(m.size()) - kHeader, address = get32(&m[25]);
        if (!options_.quietUsb || type < 20) say("RX type=" + std::to_string(type) + " size=" + std::to_string(m.size()));
        if (options_.printRequests)
            say("REQ type=" + std::to_string(type) + " address=" + std::to_string(address) + " data=" +
            hex(&m[kHeader], std::min<size_t>(dataLen, 512)));
        switch (type) {
            case 0: return login(m);
            case 9: return enumerate();
            case 10: return sendMsg(message(11, 0));
            case 15:
                if (dataLen >= 4) say("PING_ACK time=" + std::to_string(get32(&m[kHeader])));
                return;
            case 25: return bind(address);
            case 35: return unbind(address);
            case 66: return password(m, address);
            case 81: return timeInUse(address);
            case 54:
            case 56:
            case 69: return admin(m);
            case 42: return nickname(m);
            default:
                if (!settingsRequest(m)) echo(m);
                return;
        }
    }

    // The largest message the format allows, compressed (SIGHUP). Built once (the compressed frame is small).
    void sendBigFrame() {
        bigFrameRequested = 0;
        static const Bytes frame = frameOf(message(250, kLimit - kHeader), 0);
        writeAll(link_, frame.data(), frame.size());
        say("BIG_FRAME_SENT");
        sendMsg(message(12, 0));
    }

    // The administration document sent unasked (SIGUSR2), as if the client had asked for it.
    void pushAdminDocument() {
        adminPushRequested = 0;
        Bytes request = message(54, 0);
        admin(request);
        say("ADMIN_PUSHED");
    }

    void admin(const Bytes& m) {
        uint8_t replyType = 0;
        std::vector<unsigned char> reply;
        options_.admin.handle(m[0], m.data() + kHeader, m.size() - kHeader, &replyType, &reply);
        if (replyType == 0) return;
        Bytes answer = message(replyType, uint32_t(reply.size()));
        if (!reply.empty()) std::memcpy(&answer[kHeader], reply.data(), reply.size());
        sendMsg(answer);
    }

    bool settingsRequest(const Bytes& m) {
        std::string line;
        ServerReply reply;
        ServerSettings& settings = options_.settings;
        settings.name = options_.name;
        settings.serial = options_.serial;
        if (!settings.handle(m[0], m.data() + kHeader, m.size() - kHeader, &line, &reply)) return false;
        options_.name = settings.name;
        say(line);
        if (reply.type == 0) return true;
        Bytes answer = message(reply.type, uint32_t(reply.data.size()));
        if (!reply.data.empty()) std::memcpy(&answer[kHeader], reply.data.data(), reply.data.size());
        sendMsg(answer);
        return true;
    }

    // A nickname is kept and the device's record sent again, as a server tells its clients of each change.
    void nickname(const Bytes& m) {
        if (m.size() < kHeader + 200) return;
        const uint32_t address = get32(&m[kHeader + 4]);
        const auto* name = reinterpret_cast<const char*>(&m[kHeader + 8]);
        const std::string nick(name, strnlen(name, 64));
        say("NICKNAME address=" + std::to_string(address) + " name=" + nick);
        if (Device* d = find(address)) {
            d->nickname = nick;
            sendRecord(*d);
        }
    }

    void login(const Bytes& m) {
        if (m.size() >= kHeader + 128) {
            std::string id(reinterpret_cast<const char*>(&m[kHeader]), 64), host(reinterpret_cast<const char*>(&m[kHeader + 64]), 64);
            say("LOGIN clientId=" + std::string(id.c_str()) + " host=" + std::string(host.c_str()));
        }
        Bytes ack = message(1, std::max<uint32_t>(options_.ackLen, 187));
        ack[kHeader] = uint8_t(options_.protocol);
        putText(ack, 1, 128, options_.name);
        putText(ack, 129, 37, options_.serial);
        for (int i = 0; i < 16; ++i) ack[kHeader + 168 + i] = uint8_t(0xA0 + i);
        for (int i = 0; i < 3; ++i) ack[kHeader + 184 + i] = options_.version[i];
        if (options_.ackLen >= 188) ack[kHeader + 187] = 1;
        if (options_.ackLen >= 444) putText(ack, 188, 256, "testhub.local");
        if (options_.ackLen >= 700) putText(ack, 444, 256, "lo");
        if (options_.ackLen >= 724) ack[kHeader + 723] = 1;
        if (options_.ackLen >= 723) options_.settings.writeLoginFields(&ack[kHeader]);
        if (options_.ackLen >= 723 && options_.rendezvous.enabled()) {  // rendezvous: available, on, authorized
            ack[kHeader + 700] = 1, ack[kHeader + 701] = 1, ack[kHeader + 722] = 1;
            rendezvousIdentity(options_.rendezvous, &ack[kHeader + 702], &ack[kHeader + 718]);
        }
        ack.resize(kHeader + options_.ackLen);  // a shorter answer on purpose, when asked for
        put32(&ack[29], options_.ackLen);
        sendMsg(ack);
    }

    void enumerate() {
        for (const Device& d : options_.devices) sendRecord(d);
        Device flood;
        flood.vid = 0xf100, flood.pid = 0xd000, flood.product = "Flood";
        for (long i = 0; i < options_.floodRecords; ++i) {
            flood.address = uint32_t(100000 + i);
            sendRecord(flood);
        }
        if (options_.floodRecords > 0) say("FLOODED records=" + std::to_string(options_.floodRecords));
        if (options_.floodClientSeconds > 0 && floodSent_ == 0)
            floodEnd_ = std::chrono::steady_clock::now() + std::chrono::seconds(options_.floodClientSeconds);
        if (smallFramesSent_ == 0) smallFramesLeft_ = options_.floodSmallFrames;
        if (options_.floodLz4Seconds > 0 && lz4Sent_ == 0)
            lz4End_ = std::chrono::steady_clock::now() + std::chrono::seconds(options_.floodLz4Seconds);
        if (options_.announceBytes > kHeader && !announced_) {
            announced_ = true;
            startAnnounced();
        }
    }

    void releaseHeld() {
        releaseRequested = 0;
        for (Device& d : options_.devices) {
            if (!heldByOther(d)) continue;
            d.flags = -1;
            d.clientId.clear();
            d.clientHost.clear();
            say("RELEASED address=" + std::to_string(d.address));
            sendRecord(d);
        }
    }

    void sendRecord(const Device& d) {
        Bytes info = message(16, 499);
        unsigned char* data = &info[kHeader];
        put16(data, d.vid);
        put16(data + 2, d.pid);
        putText(info, 4, 64, d.vendor);
        putText(info, 68, 64, d.product);
        put32(data + 132, d.address);
        data[136] = uint8_t(d.flags >= 0 ? d.flags : d.bound ? 3 : 1);
        if (d.bound)
            for (int i = 0; i < 16; ++i) data[137 + i] = uint8_t(0xA0 + i);  // this session's uuid
        if (d.bound) data[153] = 127, data[156] = 1;
        putText(info, 157, 64, d.nickname);
        data[221] = d.configs, data[222] = d.interfaces, data[223] = d.cls, data[224] = d.subclass;
        data[225] = d.protocol;
        putText(info, 226, 64, d.clientId);
        if (d.bound) data[290 + 15] = 1;
        putText(info, 306, 128, d.serial);
        putText(info, 434, 64, d.clientHost);
        data[498] = d.hide ? 1 : 0;
        info.resize(kHeader + d.recordLen);
        put32(&info[29], d.recordLen);
        sendMsg(info);
    }

    Device* find(uint32_t address) {
        for (Device& d : options_.devices)
            if (d.address == address) return &d;
        return nullptr;
    }

    int32_t nextBindResult(Device& d) {
        const size_t at = std::min(d.bindAnswers, d.bindResults.size() - 1);
        ++d.bindAnswers;
        return d.bindResults[at];
    }

    // Sends the device's record after a bind or unbind answer, as --push-records and --push-changes-only say.
    void pushRecordAfterAnswer(Device* d, bool changed) {
        if (d && options_.pushRecords && (changed || !options_.pushChangesOnly)) sendRecord(*d);
    }

    void bind(uint32_t address) {
        Device* d = find(address);
        const bool wasBound = d && d->bound;
        const int32_t result = d ? nextBindResult(*d) : 1;
        const bool explicitResult = d && (d->bindResults.size() > 1 || d->bindResults[0] != 1);
        int32_t refusal = 0;
        if (d && !d->passwordHex.empty() && d->passwordState != 1) refusal = d->passwordState == 2 ? -8 : -7;
        else if (d && result != 1) refusal = result;
        else if (d && heldByOther(*d) && !explicitResult) refusal = -5;
        if (refusal != 0 || (d && result == 0)) {
            Bytes ack = message(39, 4, address);
            put32(&ack[kHeader], uint32_t(refusal));
            sendMsg(ack);
            pushRecordAfterAnswer(d, false);
            return;
        }
        constexpr uint32_t productNameOffset = 65558;
        const uint32_t dataLen = !d ? 4 : d->speed < 0 ? 32 : productNameOffset + uint32_t(d->product.size()) + 1;
        Bytes ack = message(39, dataLen, address);
        put32(&ack[kHeader], d ? 1 : 0);
        if (d) {
            d->bound = true;
            unsigned char* desc = &ack[kHeader + 5];
            ack[kHeader + 4] = uint8_t(d->speed < 0 ? 2 : d->speed);  // 2: high speed, 3: SuperSpeed
            if (d->speed >= 0) std::memcpy(&ack[kHeader + productNameOffset], d->product.data(), d->product.size());
            desc[0] = 18, desc[1] = 1;
            put16(desc + 8, d->vid);
            put16(desc + 10, d->pid);
            desc[17] = 1;
            unsigned char* config = &ack[kHeader + 23];
            config[0] = 9, config[1] = 2;
            put16(config + 2, 9);
        }
        sendMsg(ack);
        pushRecordAfterAnswer(d, !wasBound);
    }

    void unbind(uint32_t address) {
        Device* d = find(address);
        const bool wasBound = d && d->bound;
        if (d) d->bound = false;
        Bytes ack = message(7, 4, address);
        put32(&ack[kHeader], d ? (d->hasUnbindResult ? uint32_t(d->unbindResult) : 0) : uint32_t(-1));
        sendMsg(ack);
        pushRecordAfterAnswer(d, wasBound);
    }

    void password(const Bytes& m, uint32_t address) {
        Device* d = find(address);
        const size_t dataLen = m.size() - kHeader;
        const std::string digest(reinterpret_cast<const char*>(&m[kHeader]), std::min<size_t>(dataLen, 32));
        const std::string prefix = dataLen > 32 ? std::string(reinterpret_cast<const char*>(&m[kHeader + 32]), dataLen - 32) : "";
        const bool ok = d && dataLen >= 32 && digest == d->passwordHex;
        if (d) d->passwordState = ok ? 1 : 2;
        say("PASSWORD address=" + std::to_string(address) + " ok=" + (ok ? "1" : "0") + " prefix=" + prefix);
        sendMsg(message(67, 0, address));
    }

    void timeInUse(uint32_t address) {
        Bytes ack = message(82, 8, address);
        put32(&ack[kHeader], uint32_t(uint64_t(options_.timeInUse)));
        put32(&ack[kHeader + 4], uint32_t(uint64_t(options_.timeInUse) >> 32));
        sendMsg(ack);
    }

    // USB requests come back with their reply type and the same header values and data.
    void echo(Bytes& m) {
        static const std::pair<uint8_t, uint8_t> replies[] = {{13, 14}, {18, 19}, {20, 21}, {22, 23}, {26, 27},
                                                              {28, 29}, {30, 31}, {33, 34}, {50, 27}, {51, 23},
                                                              {59, 60}, {70, 71}, {72, 73}};
        for (auto [request, reply] : replies) {
            if (m[0] == request) {
                m[0] = reply;
                sendMsg(m);
                return;
            }
        }
    }

    ServerLink& link_;
    int fd_;
    Options& options_;
    long received_ = 0;
    std::chrono::steady_clock::time_point floodEnd_{};  // client messages are sent until then; zero: no flood
    long floodSent_ = 0;
    long smallFramesLeft_ = 0, smallFramesSent_ = 0;  // --flood-small-frames
    std::chrono::steady_clock::time_point lz4End_{};  // --flood-lz4: frames are sent until then; zero: none
    long lz4Sent_ = 0;
    bool announced_ = false;
    uint64_t announcedLeft_ = 0;  // --announce: body bytes still to trickle
    std::chrono::steady_clock::time_point nextTrickle_{};
};

// "key=value,key=value"; unknown keys make the argument invalid.
bool parseDeviceExt(const std::string& spec, Device* d) {
    size_t start = 0;
    while (start < spec.size()) {
        size_t comma = spec.find(',', start);
        if (comma == std::string::npos) comma = spec.size();
        const std::string item = spec.substr(start, comma - start);
        start = comma + 1;
        const size_t equals = item.find('=');
        if (equals == std::string::npos) return false;
        const std::string key = item.substr(0, equals), value = item.substr(equals + 1);
        const unsigned long number = std::strtoul(value.c_str(), nullptr, 0);
        if (key == "address") d->address = uint32_t(number);
        else if (key == "vid") d->vid = uint16_t(std::strtoul(value.c_str(), nullptr, 16));
        else if (key == "pid") d->pid = uint16_t(std::strtoul(value.c_str(), nullptr, 16));
        else if (key == "vendor") d->vendor = value;
        else if (key == "product") d->product = value;
        else if (key == "state") d->flags = int(number & 0xFF);
        else if (key == "nickname") d->nickname = value;
        else if (key == "serial") d->serial = value;
        else if (key == "configs") d->configs = uint8_t(number);
        else if (key == "interfaces") d->interfaces = uint8_t(number);
        else if (key == "class") d->cls = uint8_t(number);
        else if (key == "subclass") d->subclass = uint8_t(number);
        else if (key == "protocol") d->protocol = uint8_t(number);
        else if (key == "clientId") d->clientId = value;
        else if (key == "clientHost") d->clientHost = value;
        else if (key == "hide") d->hide = number != 0;
        else if (key == "speed") d->speed = int(number & 0xFF);
        else if (key == "len") d->recordLen = uint32_t(std::max(226ul, std::min(499ul, number)));
        else return false;
    }
    return true;
}

Device* findDevice(Options* o, uint32_t address) {
    for (Device& d : o->devices)
        if (d.address == address) return &d;
    return nullptr;
}

// "address:value" for the per-device answer options.
bool parseAddressValue(const std::string& spec, uint32_t* address, std::string* value) {
    const size_t colon = spec.find(':');
    if (colon == std::string::npos) return false;
    *address = uint32_t(std::strtoul(spec.substr(0, colon).c_str(), nullptr, 10));
    *value = spec.substr(colon + 1);
    return true;
}

// "r1,r2,..." (at least one answer).
std::vector<int32_t> parseResults(const std::string& text) {
    std::vector<int32_t> results;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        results.push_back(int32_t(std::atol(text.substr(start, comma - start).c_str())));
        if (comma == std::string::npos) return results;
        start = comma + 1;
    }
}

bool parseDevice(const std::string& spec, Device* d) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t colon; parts.size() < 4 && (colon = spec.find(':', start)) != std::string::npos; start = colon + 1)
        parts.push_back(spec.substr(start, colon - start));
    parts.push_back(spec.substr(start));
    if (parts.size() != 5) return false;
    d->vid = uint16_t(std::strtoul(parts[0].c_str(), nullptr, 16));
    d->pid = uint16_t(std::strtoul(parts[1].c_str(), nullptr, 16));
    d->address = uint32_t(std::strtoul(parts[2].c_str(), nullptr, 10));
    d->vendor = parts[3];
    d->product = parts[4];
    return true;
}

bool parseArgs(int argc, char** argv, Options* o);

// "-c <file>": options one per line ("--port 7575"), each an option and, after the first blank, its value.
bool parseOptionsFile(const std::string& path, Options* o) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "qv-test-server: cannot read %s\n", path.c_str());
        return false;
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
    return parseArgs(int(args.size()), args.data(), o);
}

bool parseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        Device d;
        if (arg == "--port") o->port = std::atoi(value().c_str());
        else if (arg == "-c") {
            if (!parseOptionsFile(value(), o)) return false;
        } else if (arg == "-r") {
            const std::string path = value();
            if (!eventFile) eventFile = std::fopen(path.c_str(), "a");
            if (!eventFile) {
                std::fprintf(stderr, "qv-test-server: cannot append to %s\n", path.c_str());
                return false;
            }
        }
        else if (arg == "--ipv6") o->ipv6 = true;
        else if (arg == "--protocol") o->protocol = std::atoi(value().c_str());
        else if (arg == "--name") o->name = value();
        else if (arg == "--serial") o->serial = value();
        else if (arg == "--ack-len") o->ackLen = uint32_t(std::max(1, std::min(724, std::atoi(value().c_str()))));
        else if (arg == "--client-ping-ms") o->clientPingMs = std::atoi(value().c_str());
        else if (arg == "--silent-after") o->silentAfter = std::atol(value().c_str());
        else if (arg == "--stop-reading-after") o->stopReadingAfter = std::atol(value().c_str());
        else if (arg == "--close-after") o->closeAfter = std::atol(value().c_str());
        else if (arg == "--compression-limit") o->compressionLimit = uint32_t(std::atol(value().c_str()));
        else if (arg == "--device" && parseDevice(value(), &d)) o->devices.push_back(d);
        else if (arg == "--device-ext" && parseDeviceExt(value(), &d)) o->devices.push_back(d);
        else if (arg == "--print-requests") o->printRequests = true;
        else if (arg == "--push-records") o->pushRecords = true;
        else if (arg == "--push-changes-only") o->pushRecords = o->pushChangesOnly = true;
        else if (arg == "--quiet-usb") o->quietUsb = true;
        else if (arg == "--flood-records") o->floodRecords = std::atol(value().c_str());
        else if (arg == "--flood-client-messages") o->floodClientSeconds = std::atoi(value().c_str());
        else if (arg == "--flood-text-varies") o->floodTextVaries = true;
        else if (arg == "--flood-small-frames") o->floodSmallFrames = std::atol(value().c_str());
        else if (arg == "--flood-lz4") o->floodLz4Seconds = std::atoi(value().c_str());
        else if (arg == "--flood-lz4-type") o->floodLz4Type = uint8_t(std::atoi(value().c_str()));
        else if (arg == "--announce") o->announceBytes = uint32_t(std::min<unsigned long>(std::strtoul(value().c_str(), nullptr, 10), kLimit));
        else if (arg == "--trickle-ms") o->trickleMs = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--tls-cert") o->tlsCert = value();
        else if (arg == "--tls-key") o->tlsKey = value();
        else if (arg == "--tls-ca") o->tlsCa = value();
        else if (arg == "--tls-trickle-ms") o->tlsTrickleMs = std::atoi(value().c_str());
        else if (arg == "--reverse") o->reverseTarget = value();
        else if (arg == "--time-in-use") o->timeInUse = std::atoll(value().c_str());
        else if (arg == "--server-version") {
            unsigned parts[3] = {0, 0, 0};
            if (std::sscanf(value().c_str(), "%u.%u.%u", &parts[0], &parts[1], &parts[2]) != 3) return false;
            for (int k = 0; k < 3; ++k) o->version[k] = uint8_t(parts[k]);
        }
        else if (arg == "--bind-result" || arg == "--unbind-result" || arg == "--password") {
            uint32_t address = 0;
            std::string text;
            Device* target = parseAddressValue(value(), &address, &text) ? findDevice(o, address) : nullptr;
            if (!target) {
                std::fprintf(stderr, "qv-test-server: %s names no device given before it\n", arg.c_str());
                return false;
            }
            if (arg == "--bind-result") target->bindResults = parseResults(text);
            else if (arg == "--password") target->passwordHex = text;
            else target->unbindResult = int32_t(std::atol(text.c_str())), target->hasUnbindResult = true;
        }
        else if (arg.rfind("--rendezvous", 0) == 0) {
            bool usedValue = false;
            const std::string next = i + 1 < argc ? argv[i + 1] : "";
            if (!parseRendezvousOption(arg, next, &o->rendezvous, &usedValue)) {
                std::fprintf(stderr, "qv-test-server: bad argument %s\n", arg.c_str());
                return false;
            }
            if (usedValue) ++i;
        }
        else if (arg == "--devices") {
            std::ifstream file(value());
            for (std::string line; std::getline(file, line);)
                if (!line.empty() && line[0] != '#' && parseDevice(line, &d)) o->devices.push_back(d);
        } else if ((arg.rfind("--nexlume-", 0) == 0 || arg == "--reverse-client" || arg == "--ignored") &&
                   o->settings.takeOption(arg, value())) {
        } else if (arg.rfind("--admin-", 0) == 0 && o->admin.takeOption(arg, value())) {
        } else {
            std::fprintf(stderr, "qv-test-server: bad argument %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

int listenLoopback(const Options& o, int* port) {
    int fd = socket(o.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage address{};
    socklen_t length;
    if (o.ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(uint16_t(o.port));
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(uint16_t(o.port));
        length = sizeof *a;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    *port = ntohs(o.ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

}  // namespace

// Ends a session with a FIN rather than a reset: unread client bytes at close() would make the kernel send
// RST, which the client reports as an error instead of a graceful disconnect.
void closeGracefully(int client) {
    shutdown(client, SHUT_WR);
    char sink[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{client, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) continue;
        if (read(client, sink, sizeof sink) <= 0) break;
    }
    close(client);
}

// Connects out to "host:port" (a client's reverse listener); -1 on failure.
int connectOut(const std::string& target) {
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos) return -1;
    std::string host = target.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), target.substr(colon + 1).c_str(), &hints, &found) != 0) return -1;
    int fd = socket(found->ai_family, SOCK_STREAM, 0);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

// One client session on a connected socket: the TLS handshake first when TLS is on, then the protocol.
void serve(int client, Options& options, TlsServer* tls) {
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::unique_ptr<ServerLink> link = tls ? tls->accept(client) : std::make_unique<ServerLink>(client);
    if (link) {
        Session(*link, options).run();
        link->close();
    }
    closeGracefully(client);
}

int main(int argc, char** argv) {
    Options options;
    if (!parseArgs(argc, argv, &options)) return 2;
    options.admin.prepare();
    std::unique_ptr<TlsServer> tls;
    if (!options.tlsCert.empty()) {
        tls = std::make_unique<TlsServer>();
        if (!tls->load(options.tlsCert, options.tlsKey.empty() ? options.tlsCert : options.tlsKey, options.tlsCa))
            return 2;
        tls->trickle(options.tlsTrickleMs);
    }
    if (options.rendezvous.enabled())
        return runRendezvousMode(options.rendezvous, options.serial, tls != nullptr, options.tlsTrickleMs > 0,
                                 [&options, &tls](int fd) {
            std::unique_ptr<ServerLink> link = tls ? tls->accept(fd) : std::make_unique<ServerLink>(fd);
            if (!link) return;
            Session(*link, options).run();
            link->close();
        });
    int port = 0;
    int listener = listenLoopback(options, &port);
    if (listener < 0) {
        std::perror("qv-test-server: listen");
        return 1;
    }
    struct sigaction release {};
    release.sa_handler = requestRelease;
    release.sa_flags = SA_RESTART;  // poll() still returns EINTR, so a waiting session sees the request
    sigaction(SIGUSR1, &release, nullptr);
    struct sigaction push {};
    push.sa_handler = requestAdminPush;
    push.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &push, nullptr);
    struct sigaction big {};
    big.sa_handler = requestBigFrame;
    big.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &big, nullptr);
    say("LISTENING " + std::to_string(port));
    if (!options.reverseTarget.empty()) {
        // Reverse mode: connect out to the client's listener first and serve that session, then go on as usual.
        int client = connectOut(options.reverseTarget);
        say(client >= 0 ? "REVERSE_CONNECTED" : "REVERSE_FAILED");
        if (client >= 0) serve(client, options, tls.get());
    }
    while (true) {
        int client = accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        serve(client, options, tls.get());
    }
}

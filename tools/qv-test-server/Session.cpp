/*
 * Runs one client session over a ServerLink. run loops reading frames and hands each message by
 * type to a handler, which answers through sendMsg and prints event lines with say. Between reads
 * the loop checks the signal flags, sends server pings on a timer and lets Floods send its
 * scheduled traffic; Floods shares the link and sends through the same sendMsg callback. Devices,
 * name and settings live in Options and are changed in place, so they carry over to the next
 * session, while run clears each device's binding and password state at its start. The loop ends
 * when the link fails, a frame is bad, or the closeAfter or stopReadingAfter count is reached.
 */
#include "Session.h"

#include <poll.h>

#include <lz4.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceRecords.h"
#include "Floods.h"
#include "Wire.h"

// Set by signal handlers; run looks at them on every turn, and each is cleared by the code that
// acts on it before the action.
volatile sig_atomic_t releaseRequested = 0;
volatile sig_atomic_t adminPushRequested = 0;
volatile sig_atomic_t bigFrameRequested = 0;
volatile sig_atomic_t unknownToggleRequested = 0;

namespace {

class Session {
    static constexpr int kSignalSliceMs = 100;

public:
    Session(ServerLink& link, Options& options)
        : link_(link),
          fd_(link.fd()),
          options_(options),
          floods_(link, options, [this](const Bytes& m) { sendMsg(m); }) {}

    void run() {
        say("CONNECTED");
        for (Device& d : options_.devices) d.passwordState = 0, d.bound = false;  // a new client starts afresh
        auto nextPing = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.clientPingMs);
        while (true) {
            // A signal that came while a message was read or handled only set its flag, so the flags are
            // looked at on every turn and the wait is cut into short slices.
            if (releaseRequested) releaseHeld();
            if (adminPushRequested) pushAdminDocument();
            if (bigFrameRequested) {
                bigFrameRequested = 0;
                floods_.sendBigFrame();
            }
            if (unknownToggleRequested) {
                unknownToggleRequested = 0;
                floods_.toggleUnknown();
            }
            // The wait is at most one 100 ms slice and, with pings on, no longer than the time
            // left before the next ping: 30 ms left gives 30, and an overdue ping gives 0.
            int waitMs = kSignalSliceMs;
            if (options_.clientPingMs > 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextPing - std::chrono::steady_clock::now());
                waitMs = int(std::min<long long>(kSignalSliceMs, std::max<long long>(0, left.count())));
            }
            pollfd entry{fd_, POLLIN, 0};
            const bool flooding = floods_.flooding();
            // Floods may shorten the wait so a scheduled send is not late, and while flooding poll
            // does not wait at all.
            waitMs = floods_.waitBeforeDue(waitMs);
            // Bytes already buffered inside the link count as ready, because poll on the socket
            // cannot see them.
            int ready = link_.hasBuffered() ? 1 : poll(&entry, 1, flooding ? 0 : waitMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) break;
            // Due flood messages go out on every turn before any read, and a failed send ends the
            // session.
            if (!floods_.sendDue()) break;
            if (ready == 0 && flooding) {
                if (!floods_.sendBatch()) break;
                continue;
            }
            // On a timeout with no ping due, the loop goes round again to look at the flags.
            if (ready == 0 && (options_.clientPingMs <= 0 || std::chrono::steady_clock::now() < nextPing)) continue;
            if (ready == 0) {
                // The next ping is scheduled from now, not from when it fell due, so a late ping
                // never causes a burst of catch-up pings.
                sendMsg(message(12, 0));
                nextPing = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.clientPingMs);
                continue;
            }
            Bytes m;
            if (!readFrame(&m)) break;
            ++received_;
            handle(m);
            // Both counts include every message read, even ones echoed or dropped; a negative
            // value turns each off.
            if (options_.closeAfter >= 0 && received_ >= options_.closeAfter) break;
            if (options_.stopReadingAfter >= 0 && received_ >= options_.stopReadingAfter) {
                say("STOPPED_READING");
                if (options_.pingFlood) floodPingsUntilTheLinkEnds();
                else waitForClientToLeave();
                break;
            }
        }
        say("DISCONNECTED");
    }

private:
    // Neither reads nor sends: returns when the client has closed its side (or the link broke).
    void waitForClientToLeave() {
        for (;;) {
            // Poll reports hang-up and errors even though only POLLRDHUP is asked for, and with no
            // timeout any result other than EINTR ends the wait.
            pollfd entry{fd_, POLLRDHUP, 0};
            const int ready = poll(&entry, 1, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready != 0) return;
        }
    }

    // Reads nothing and sends client pings, as fast as they go out, until the link ends.
    void floodPingsUntilTheLinkEnds() {
        Bytes pings;
        const Bytes ping = frameOf(message(12, 0), options_.compressionLimit);
        // Writing 256 copies of one framed ping per call fills the socket buffer quickly. sent
        // counts whole batches only, so a batch cut short by the end of the link is not counted.
        for (int i = 0; i < 256; ++i) pings.insert(pings.end(), ping.begin(), ping.end());
        long sent = 0;
        while (writeAll(link_, pings.data(), pings.size())) sent += 256;
        say("PINGS_SENT " + std::to_string(sent));
    }

    // The prefix holds the compressed body size (0 when the body is raw), then the message's total
    // size, both little-endian. Sizes are checked against kLimit before anything is allocated, and
    // a total shorter than one header is rejected.
    bool readFrame(Bytes* out) {
        unsigned char prefix[8];
        if (!readAll(link_, prefix, 8)) return false;
        const uint32_t compressed = get32(prefix), total = get32(prefix + 4);
        if (compressed > kLimit || total > kLimit || total < kHeader) return bad("sizes");
        Bytes body(compressed ? compressed : total);
        if (!readAll(link_, body.data(), body.size())) return false;
        // Kept only for the lz4= part of the RX line printed by handle.
        lastCompressedSize_ = compressed;
        if (compressed) {
            out->assign(total, 0);
            int n = LZ4_decompress_safe(reinterpret_cast<const char*>(body.data()), reinterpret_cast<char*>(out->data()),
                                        int(compressed), int(total));
            // Decompression must restore exactly `total` bytes; any other count is a bad frame.
            if (n != int(total)) return bad("lz4");
        } else {
            *out = std::move(body);
        }
        // total was checked to be at least one header, so bytes 29-32 exist. The header's dataLen
        // must match the total, so total 45 needs dataLen 12, and the sum is done in 64 bits so a
        // huge dataLen cannot wrap round to a match.
        if (kHeader + uint64_t(get32(&(*out)[29])) != total) return bad("dataLen");
        return true;
    }

    bool bad(const char* reason) {
        say(std::string("BAD_FRAME ") + reason);
        return false;
    }

    void sendMsg(const Bytes& m) {
        // Once silentAfter messages have been received nothing more goes out, including pings and
        // Floods' messages, which also pass through here.
        if (options_.silentAfter >= 0 && received_ >= options_.silentAfter) return;
        if (floods_.announcing()) return;  // in the middle of the announced frame: nothing else fits in
        const Bytes frame = frameOf(m, options_.compressionLimit);
        writeAll(link_, frame.data(), frame.size());
    }

    void handle(Bytes& m) {
        const uint8_t type = m[0];
        // readFrame guarantees a full header, so this subtraction cannot underflow.
        const uint32_t dataLen = uint32_t(m.size()) - kHeader, address = get32(&m[25]);
        // Types below 20 are printed even with quietUsb.
        if (!options_.quietUsb || type < 20)
            say("RX type=" + std::to_string(type) + " size=" + std::to_string(m.size()) +
                (lastCompressedSize_ ? " lz4=" + std::to_string(lastCompressedSize_) : std::string()));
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
                admin(m);
                // ADMIN_REQUESTED is printed only after the answer has been sent.
                say("ADMIN_REQUESTED");
                return;
            case 56:
            case 69: return admin(m);
            case 42: return nickname(m);
            default:
                // A type that is neither handled above nor a settings request goes to echo, which
                // drops any type missing from its table.
                if (!settingsRequest(m)) echo(m);
                return;
        }
    }

    // The administration document sent unasked (SIGUSR2), as if the client had asked for it (a client leaves
    // one over its unasked size unread).
    void pushAdminDocument() {
        adminPushRequested = 0;
        // An empty type 54 request makes the admin service answer exactly as it would a client's
        // request.
        Bytes request = message(54, 0);
        admin(request);
        say("ADMIN_PUSHED");
    }

    void admin(const Bytes& m) {
        uint8_t replyType = 0;
        std::vector<unsigned char> reply;
        options_.admin.handle(m[0], m.data() + kHeader, m.size() - kHeader, &replyType, &reply);
        // The admin service picks the reply type, and 0 means no answer is sent.
        if (replyType == 0) return;
        Bytes answer = message(replyType, uint32_t(reply.size()));
        if (!reply.empty()) std::memcpy(&answer[kHeader], reply.data(), reply.size());
        sendMsg(answer);
    }

    bool settingsRequest(const Bytes& m) {
        std::string line;
        ServerReply reply;
        ServerSettings& settings = options_.settings;
        // Options holds the name and serial that login sends, so they are copied in before each
        // request and the name is copied back after it; handle never changes the serial.
        settings.name = options_.name;
        settings.serial = options_.serial;
        if (!settings.handle(m[0], m.data() + kHeader, m.size() - kHeader, &line, &reply)) return false;
        options_.name = settings.name;
        say(line);
        // A newly added reverse client is passed to followReverse, but only when that callback is
        // set.
        if (!settings.addedReverseClient.empty() && options_.followReverse)
            options_.followReverse(settings.addedReverseClient);
        if (reply.type == 0) return true;
        Bytes answer = message(reply.type, uint32_t(reply.data.size()));
        if (!reply.data.empty()) std::memcpy(&answer[kHeader], reply.data.data(), reply.data.size());
        sendMsg(answer);
        return true;
    }

    // A nickname is kept and the device's record sent again, as a server tells its clients of each change.
    void nickname(const Bytes& m) {
        // Needs 200 data bytes: the address sits at data offset 4 and the name, up to 64 bytes cut
        // at its first zero, sits at offset 8.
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
        // Login data of at least 128 bytes carries a 64-byte client id and then a 64-byte host,
        // each cut at its first zero byte for printing.
        if (m.size() >= kHeader + 128) {
            std::string id(reinterpret_cast<const char*>(&m[kHeader]), 64), host(reinterpret_cast<const char*>(&m[kHeader + 64]), 64);
            say("LOGIN clientId=" + std::string(id.c_str()) + " host=" + std::string(host.c_str()));
        }
        // The answer is built with at least 187 data bytes so the fixed fields always fit, then
        // cut to ackLen below; with ackLen 100 only the first 100 data bytes go out.
        Bytes ack = message(1, std::max<uint32_t>(options_.ackLen, 187));
        ack[kHeader] = uint8_t(options_.protocol);
        putText(ack, 1, 128, options_.name);
        putText(ack, 129, 37, options_.serial);
        for (int i = 0; i < 16; ++i) ack[kHeader + 168 + i] = uint8_t(0xA0 + i);
        for (int i = 0; i < 3; ++i) ack[kHeader + 184 + i] = options_.version[i];
        // Each later field is written only when ackLen covers its offset.
        if (options_.ackLen >= 188) ack[kHeader + 187] = 1;
        if (options_.ackLen >= 444) putText(ack, 188, 256, options_.hostName);
        if (options_.ackLen >= 700) putText(ack, 444, 256, "lo");
        if (options_.ackLen >= 724) ack[kHeader + 723] = 1;
        if (options_.ackLen >= 723) options_.settings.writeLoginFields(&ack[kHeader]);
        // With rendezvous on, its flags and identity overwrite the bytes that writeLoginFields has
        // just written.
        if (options_.ackLen >= 723 && options_.rendezvous.enabled()) {  // rendezvous: available, on, authorized
            ack[kHeader + 700] = 1, ack[kHeader + 701] = 1, ack[kHeader + 722] = 1;
            rendezvousIdentity(options_.rendezvous, &ack[kHeader + 702], &ack[kHeader + 718]);
        }
        ack.resize(kHeader + options_.ackLen);  // a shorter answer on purpose, when asked for
        // dataLen is rewritten to the cut length so the header matches the bytes actually sent.
        put32(&ack[29], options_.ackLen);
        sendMsg(ack);
    }

    void enumerate() {
        for (const Device& d : options_.devices) sendRecord(d);
        Device flood;
        // Flood records share one vid, pid and product and differ only in their address, counting
        // from 100000.
        flood.vid = 0xf100, flood.pid = 0xd000, flood.product = "Flood";
        for (long i = 0; i < options_.floodRecords; ++i) {
            flood.address = uint32_t(100000 + i);
            sendRecord(flood);
        }
        if (options_.floodRecords > 0) say("FLOODED records=" + std::to_string(options_.floodRecords));
        // Floods starts its after-enumeration behaviour only once every record has been sent.
        floods_.afterEnumeration();
    }

    void releaseHeld() {
        releaseRequested = 0;
        for (Device& d : options_.devices) {
            if (!heldByOther(d)) continue;
            // The flags and the holder's id and host are reset before the record is sent again, so
            // the client sees the device free.
            d.flags = -1;
            d.clientId.clear();
            d.clientHost.clear();
            say("RELEASED address=" + std::to_string(d.address));
            sendRecord(d);
        }
    }

    void sendRecord(const Device& d) { sendMsg(recordOf(d)); }

    Device* find(uint32_t address) { return findDevice(options_.devices, address); }

    int32_t nextBindResult(Device& d) {
        // bindResults must hold at least one entry, and the index stops at the last one, so
        // results 0,1 answer 0 and then 1 for every later bind.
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
        // Any result list other than the single default 1 counts as explicit and lifts the
        // held-by-other refusal.
        const bool explicitResult = d && (d->bindResults.size() > 1 || d->bindResults[0] != 1);
        int32_t refusal = 0;
        // Order of precedence: a missing password (-7) or a wrong one (-8) comes first, then a
        // configured result other than 1, then -5 when another client holds the device. An unknown
        // address gets result 1 and is granted.
        if (d && !d->passwordHex.empty() && d->passwordState != 1) refusal = d->passwordState == 2 ? -8 : -7;
        else if (d && result != 1) refusal = result;
        else if (d && heldByOther(*d) && !explicitResult) refusal = -5;
        // A configured result of 0 sends 0 in the refusal answer, and the bind is still not
        // granted.
        if (refusal != 0 || (d && result == 0)) {
            Bytes ack = message(39, 4, address);
            put32(&ack[kHeader], uint32_t(refusal));
            sendMsg(ack);
            pushRecordAfterAnswer(d, false);
            return;
        }
        if (d) d->bound = true;
        sendMsg(bindAcceptOf(d, address));
        say("BOUND address=" + std::to_string(address));
        pushRecordAfterAnswer(d, !wasBound);
        floods_.afterBind(address);
    }

    void unbind(uint32_t address) {
        Device* d = find(address);
        const bool wasBound = d && d->bound;
        if (d) d->bound = false;
        Bytes ack = message(7, 4, address);
        // The answer carries the configured unbind result, 0 by default, or -1 for an unknown
        // address.
        put32(&ack[kHeader], d ? (d->hasUnbindResult ? uint32_t(d->unbindResult) : 0) : uint32_t(-1));
        sendMsg(ack);
        pushRecordAfterAnswer(d, wasBound);
    }

    void password(const Bytes& m, uint32_t address) {
        Device* d = find(address);
        const size_t dataLen = m.size() - kHeader;
        // The first 32 data bytes are compared as text with passwordHex, case included; whatever
        // follows is printed as prefix, and shorter data always fails.
        const std::string digest(reinterpret_cast<const char*>(&m[kHeader]), std::min<size_t>(dataLen, 32));
        const std::string prefix = dataLen > 32 ? std::string(reinterpret_cast<const char*>(&m[kHeader + 32]), dataLen - 32) : "";
        const bool ok = d && dataLen >= 32 && digest == d->passwordHex;
        // State 1 lets later binds through and state 2 makes them answer -8; an unknown address
        // changes nothing yet is still acknowledged.
        if (d) d->passwordState = ok ? 1 : 2;
        say("PASSWORD address=" + std::to_string(address) + " ok=" + (ok ? "1" : "0") + " prefix=" + prefix);
        sendMsg(message(67, 0, address));
    }

    void timeInUse(uint32_t address) {
        Bytes ack = message(82, 8, address);
        // The 64-bit time goes out as two little-endian 32-bit halves, low half first.
        put32(&ack[kHeader], uint32_t(uint64_t(options_.timeInUse)));
        put32(&ack[kHeader + 4], uint32_t(uint64_t(options_.timeInUse) >> 32));
        sendMsg(ack);
    }

    // USB requests come back with their reply type and the same header values and data.
    void echo(Bytes& m) {
        static const std::pair<uint8_t, uint8_t> replies[] = {{13, 14}, {18, 19}, {20, 21}, {22, 23}, {26, 27},
                                                              {28, 29}, {30, 31}, {33, 34}, {50, 27}, {51, 23},
                                                              {59, 60}, {70, 71}, {72, 73}};
        // A type that is not in the table gets no answer at all.
        for (auto [request, reply] : replies) {
            if (m[0] == request) {
                // Only the type changes in place; the address and data stay, so the answer mirrors
                // the request.
                m[0] = reply;
                if (options_.answerBytes >= 0) return sendAnswerOfSize(m);
                sendMsg(m);
                return;
            }
        }
    }

    // The answer to `request` (its reply type set) carrying options_.answerBytes data bytes: the request's
    // own, then zeros. Built and framed in buffers kept for the next answer, so that a stream of answers of
    // tens of MB costs neither fresh memory nor its clearing each time.
    void sendAnswerOfSize(const Bytes& request) {
        // These repeat sendMsg's checks, because this method writes to the link directly.
        if (options_.silentAfter >= 0 && received_ >= options_.silentAfter) return;
        if (floods_.announcing()) return;
        const size_t dataLen = size_t(options_.answerBytes);
        // Request data beyond answerBytes is cut: 10 request bytes carry 4 when answerBytes is 4,
        // and carry 10 followed by 90 zeros when it is 100.
        const size_t carried = std::min(request.size() - kHeader, dataLen);
        answerFrame_.resize(8 + kHeader + dataLen);  // zero-filled once, when it grows
        unsigned char* answer = answerFrame_.data() + 8;
        // Zeros the request bytes the last answer carried beyond this one's, because resize only
        // zero-fills growth and stale bytes would otherwise stay in the zero tail.
        if (answerCarried_ > carried) std::fill(answer + kHeader + carried, answer + kHeader + answerCarried_, 0);
        std::copy(request.begin(), request.begin() + long(kHeader + carried), answer);
        answerCarried_ = carried;
        put32(&answer[29], uint32_t(dataLen));
        const size_t total = kHeader + dataLen;
        put32(&answerFrame_[4], uint32_t(total));
        put32(&answerFrame_[0], 0);
        // The same rule as frameOf applies: compress only above the limit and keep the result only
        // when it is smaller, otherwise send the raw frame.
        if (total > options_.compressionLimit) {
            compressedFrame_.resize(8 + size_t(LZ4_compressBound(int(total))));
            const int n = LZ4_compress_default(reinterpret_cast<const char*>(answer),
                                               reinterpret_cast<char*>(compressedFrame_.data() + 8), int(total),
                                               int(compressedFrame_.size() - 8));
            if (n > 0 && size_t(n) < total) {
                std::copy(answerFrame_.begin(), answerFrame_.begin() + 8, compressedFrame_.begin());
                put32(&compressedFrame_[0], uint32_t(n));
                writeAll(link_, compressedFrame_.data(), 8 + size_t(n));
                return;
            }
        }
        writeAll(link_, answerFrame_.data(), answerFrame_.size());
    }

    ServerLink& link_;
    int fd_;
    Bytes answerFrame_;        // prefix and message of the last answer of options_.answerBytes
    size_t answerCarried_ = 0;  // the request data bytes it carries
    Bytes compressedFrame_;    // its LZ4 frame
    Options& options_;
    // Messages read in this session; closeAfter, stopReadingAfter and silentAfter are compared
    // with it.
    long received_ = 0;
    uint32_t lastCompressedSize_ = 0;  // the LZ4 body of the frame read last; 0 when it came raw
    Floods floods_;
};

}  // namespace

// Each call builds a new Session, so counters and buffers start over while Options carries over.
void runSession(ServerLink& link, Options& options) { Session(link, options).run(); }

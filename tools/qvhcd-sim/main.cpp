// qvhcd-sim: a stand-in for the kernel driver of the virtual USB host controller, for tests and trials.
//
// It listens on a local stream socket and plays the driver's side of the user-client channel: the client
// sends call records (selector u32, length u32, then for selector 4 a message, for 6 and 8 the buffer size);
// the open (0) and login (2) calls are answered with a 4-byte status; everything else it sends is a message
// in the 33-byte little-endian MSG_HEADER form. Written independently of the client's code.
//
// What it does: answers the hub login (type 3) with type 4 and its driver version in data byte 1, the hub
// logout (5) with type 6; attaches a device on a bind answer (39) at its local address, gives it a USB
// address (2, 3, ...) and reports it with type 53; detaches a device on an unbind answer (7); records every
// message; sends USB requests for attached devices on command and counts the answers. Like the driver, it
// writes a line holding "<marker>, <level>" into its system log (--system-log FILE, appended) when it is
// told a debug level (type 46).
//
// The socket is the one the client looks for unless --socket names another: QV_DRIVER_SOCKET, else
// /tmp/com_quorvane_qvhcd.sock. The options are one table (kOptions below, printed by --help). Commands come
// from --script FILE, then standard input; both are optional: when they end (a closed or empty standard
// input, as under nohup or in a script's background job; a terminal it runs in the background of) it goes
// on serving until SIGTERM, SIGINT or SIGHUP, which remove the socket and end it with status 0. The commands and output lines are kNotes below.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/ToolOptions.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kHeader = 33;
constexpr uint32_t kMaxMessage = 64u * 1024 * 1024;

uint32_t get32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

Bytes message(uint8_t type, uint32_t address, uint32_t dataLen) {
    Bytes m(kHeader + dataLen, 0);
    m[0] = type;
    put32(&m[25], address);
    put32(&m[29], dataLen);
    return m;
}

bool readAll(int fd, unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

struct Options {
    std::string socketPath, recordPath, scriptPath, systemLogPath;
    int version = 2;
    bool refuseOpen = false, refuseLogin = false, noLoginAnswer = false, silent = false, digests = false;
};

// FNV-1a (64 bits) of `n` bytes: what a test compares a whole message's data by.
uint64_t fnv1a(const unsigned char* p, size_t n) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

class Simulator {
public:
    explicit Simulator(const Options& o) : options_(o) {
        if (!o.recordPath.empty()) record_ = std::fopen(o.recordPath.c_str(), "w");
    }

    // Serves clients one after another until `quit`.
    void serveClients(int listenFd) {
        while (!quit_) {
            const int fd = accept(listenFd, nullptr, nullptr);
            if (fd < 0) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                clientFd_ = fd;
            }
            note("CONNECTED");
            serveOne(fd);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                clientFd_ = -1;
                attached_.clear();
                changed_.notify_all();
            }
            note("CLOSED");
            close(fd);
        }
    }

    void runCommands(std::istream& in) {
        for (std::string line; !quit_ && std::getline(in, line);) command(line);
    }

    bool quitRequested() const { return quit_; }

private:
    void serveOne(int fd) {
        for (;;) {
            unsigned char head[8];
            if (!readAll(fd, head, sizeof head)) return;
            const uint32_t selector = get32(head), length = get32(head + 4);
            if (length > kMaxMessage) return;
            // One buffer for every call, grown to the largest: a stream of large answers costs no fresh memory.
            if (body_.size() < length) body_.resize(length);
            if (length > 0 && !readAll(fd, body_.data(), length)) return;
            onCall(selector, body_.data(), length);
            if (stopReading_) {
                note("STOPPED-READING");
                while (!quit_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return;
            }
        }
    }

    void onCall(uint32_t selector, const unsigned char* body, uint32_t length) {
        if (selector == 6 || selector == 8)
            note("SELECTOR " + std::to_string(selector) + " size=" + std::to_string(length >= 4 ? get32(body) : 0));
        else if (selector != 4)
            note("SELECTOR " + std::to_string(selector));
        if ((selector == 0 || selector == 2) && !options_.silent) {
            const bool refuse = selector == 0 ? options_.refuseOpen : options_.refuseLogin;
            unsigned char status[4];
            put32(status, refuse ? 0xE00002C1u : 0);
            sendBytes(status, sizeof status);
        }
        if (selector == 4 && length >= kHeader && kHeader + uint64_t(get32(&body[29])) == length) onMessage(body);
    }

    // `m`: a whole message (its length checked against its header).
    void onMessage(const unsigned char* m) {
        const uint8_t type = m[0];
        const uint32_t address = get32(&m[25]), dataLen = get32(&m[29]);
        std::ostringstream line;
        line << "RX type=" << int(type) << " address=" << address << " dataLen=" << dataLen << " p2=" << get32(&m[5])
             << " data=";
        for (uint32_t i = 0; i < dataLen && i < 8; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", m[kHeader + i]);
            line << hex;
        }
        if (options_.digests) {
            char digest[17];
            std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(fnv1a(m + kHeader, dataLen)));
            line << " digest=" << digest;
        }
        note(line.str());
        switch (type) {
            case 3:
                if (options_.noLoginAnswer || options_.silent) return;
                note("LOGIN version=" + std::to_string(options_.version));
                {
                    Bytes ack = message(4, 0, 2);
                    ack[kHeader + 1] = uint8_t(options_.version);
                    sendBytes(ack.data(), ack.size());
                }
                return;
            case 5: {
                note("LOGOUT");
                Bytes ack = message(6, 0, 0);
                sendBytes(ack.data(), ack.size());
                return;
            }
            case 39: return attach(address, dataLen >= 5 ? m[kHeader + 4] : 0);
            case 46: return setDebugLevel(m);
            case 52:
                note("COMMAND " + std::string(reinterpret_cast<const char*>(&m[kHeader]),
                                              ::strnlen(reinterpret_cast<const char*>(&m[kHeader]), dataLen)));
                return;
            case 7: return detach(address);
            default: return countAnswer(address);
        }
    }

    void attach(uint32_t local, uint8_t speed) {
        uint32_t usb;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            usb = nextUsbAddress_++;
            attached_[local] = usb;
            lastLocal_ = local;
            if (firstLocal_ == 0) firstLocal_ = local;
            changed_.notify_all();
        }
        note("ATTACH local=" + std::to_string(local) + " speed=" + std::to_string(speed) + " usb=" + std::to_string(usb));
        Bytes assigned = message(53, local, 4);
        put32(&assigned[kHeader], usb);
        sendBytes(assigned.data(), assigned.size());
    }

    // Level at data 0, the marker in the 32 bytes after it (NUL-padded, unterminated when full).
    void setDebugLevel(const unsigned char* m) {
        if (get32(&m[29]) < 33) return;
        const char* field = reinterpret_cast<const char*>(&m[kHeader + 1]);
        const std::string marker(field, ::strnlen(field, 32));
        const int level = m[kHeader];
        note("DEBUG level=" + std::to_string(level) + " marker=" + marker);
        if (options_.systemLogPath.empty()) return;
        std::lock_guard<std::mutex> lock(recordMutex_);
        if (std::FILE* log = std::fopen(options_.systemLogPath.c_str(), "a")) {
            std::fprintf(log, "kernel[0]: qvhcd: debug session %s, %d\n", marker.c_str(), level);
            std::fclose(log);
        }
    }

    void detach(uint32_t local) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            attached_.erase(local);
            changed_.notify_all();
        }
        note("DETACH local=" + std::to_string(local));
    }

    void countAnswer(uint32_t local) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++answers_;
        ++answersOf_[local];
        if (timing_ && local == timedLocal_) answerTimes_.push_back(Clock::now());
        changed_.notify_all();
    }

    void sendBytes(const unsigned char* p, size_t n) {
        std::lock_guard<std::mutex> lock(sendMutex_);
        int fd;
        {
            std::lock_guard<std::mutex> state(mutex_);
            fd = clientFd_;
        }
        if (fd >= 0) writeAll(fd, p, n);
    }

    uint32_t resolve(const std::string& which) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (which == "first") return firstLocal_;
        return which == "last" ? lastLocal_ : uint32_t(std::strtoul(which.c_str(), nullptr, 10));
    }

    bool waitFor(const std::function<bool()>& done, long ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), done);
    }

    Bytes request(uint8_t type, uint32_t local, uint32_t dataLen) {
        Bytes m = message(type, local, dataLen);
        const uint32_t sequence = ++sequence_;  // a flood thread makes requests too
        put32(&m[5], sequence);
        for (uint32_t i = 0; i < dataLen; ++i) m[kHeader + i] = uint8_t(i * 7 + sequence);
        return m;
    }

    void command(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb.empty() || verb[0] == '#') return;
        if (verb == "quit") {
            quit_ = true;
        } else if (verb == "stop-reading") {
            stopReading_ = true;
        } else if (verb == "request") {
            std::string which;
            int type = 13;
            uint32_t len = 0;
            in >> which >> type >> len;
            Bytes m = request(uint8_t(type), resolve(which), len);
            sendBytes(m.data(), m.size());
        } else if (verb == "raw") {
            int type = 0;
            uint32_t address = 0, len = 0;
            in >> type >> address >> len;
            Bytes m = message(uint8_t(type), address, len);
            sendBytes(m.data(), m.size());
        } else if (verb == "unbind") {
            std::string which;
            in >> which;
            Bytes m = message(35, resolve(which), 0);
            sendBytes(m.data(), m.size());
        } else if (verb == "wait-attached" || verb == "wait-answers") {
            size_t n = 0;
            long ms = 5000;
            in >> n >> ms;
            const bool attached = verb == "wait-attached";
            const bool ok = waitFor([&] { return (attached ? attached_.size() : answers_) >= n; }, ms);
            say(ok ? "WAIT-OK" : "WAIT-TIMEOUT");
        } else if (verb == "sleep") {
            long ms = 0;
            in >> ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else if (verb == "bulk" || verb == "bulk-for") {
            std::string which;
            long count = 0, inflight = 1;
            uint32_t size = 0;
            int type = 18;
            in >> which >> count >> size >> inflight >> type;
            const bool timed = verb == "bulk-for";
            bulk(resolve(which), timed ? -1 : count, size, inflight < 1 ? 1 : inflight, uint8_t(type),
                 std::chrono::milliseconds(timed ? count : 0));
        } else if (verb == "stream") {
            std::string which;
            uint32_t size = 0;
            long inflight = 1;
            in >> which >> size >> inflight;
            startStream(resolve(which), size, inflight < 1 ? 1 : inflight);
        } else if (verb == "count") {
            std::string which;
            in >> which;
            const uint32_t local = resolve(which);
            size_t answers;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answers = answersOf_[local];
            }
            say("COUNT local=" + std::to_string(local) + " answers=" + std::to_string(answers));
        } else if (verb == "stream-stop") {
            std::string which;
            in >> which;
            stopStream(resolve(which));
        } else if (verb == "flood") {
            std::string which;
            long count = 0;
            uint32_t size = 0;
            in >> which >> count >> size;
            const uint32_t local = resolve(which);
            // The process ends with _exit; a flood still writing then simply stops.
            std::thread([this, local, count, size] {
                long sent = 0;
                for (; sent < count && !quit_; ++sent) {
                    Bytes m = request(18, local, size);
                    sendBytes(m.data(), m.size());
                }
                say("FLOOD-SENT count=" + std::to_string(sent));
            }).detach();
        } else {
            say("BAD-COMMAND " + line);
        }
    }

    // Requests of `size` bytes for `local`, `inflight` at a time, on a thread of their own until stream-stop,
    // quit or the client's going: a device that keeps a few transfers under way (its answers count as any).
    void startStream(uint32_t local, uint32_t size, long inflight) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (streams_.count(local)) return;
        auto stop = std::make_shared<std::atomic<bool>>(false);
        streams_[local] = stop;
        std::thread([this, local, size, inflight, stop] {
            long sent = 0;
            size_t base;
            {
                std::lock_guard<std::mutex> state(mutex_);
                base = answersOf_[local];
            }
            while (!*stop && !quit_) {
                if (!waitFor([&] { return *stop || long(answersOf_[local] - base) > sent - inflight; }, 1000)) continue;
                if (*stop) break;
                Bytes m = request(18, local, size);
                sendBytes(m.data(), m.size());
                ++sent;
            }
            size_t answered;
            {
                std::lock_guard<std::mutex> state(mutex_);
                answered = answersOf_[local] - base;
            }
            say("STREAM-STOPPED local=" + std::to_string(local) + " sent=" + std::to_string(sent) +
                " answered=" + std::to_string(answered));
        }).detach();
    }

    void stopStream(uint32_t local) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = streams_.find(local);
        if (found == streams_.end()) return;
        *found->second = true;
        streams_.erase(found);
        changed_.notify_all();
    }

    // `count` requests, or (count < 0) as many as `duration` allows.
    void bulk(uint32_t local, long count, uint32_t size, long inflight, uint8_t type,
              std::chrono::milliseconds duration = std::chrono::milliseconds(0)) {
        size_t base;
        std::vector<Clock::time_point> sendTimes;
        sendTimes.reserve(count > 0 ? size_t(count) : 1 << 16);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            base = answersOf_[local];
            answerTimes_.clear();
            answerTimes_.reserve(count > 0 ? size_t(count) : 1 << 16);
            timing_ = true;
            timedLocal_ = local;
        }
        const Clock::time_point start = Clock::now();
        const auto more = [&](long sent) { return count >= 0 ? sent < count : Clock::now() - start < duration; };
        long sent = 0;
        for (; more(sent); ++sent) {
            if (!waitFor([&] { return long(answersOf_[local] - base) > sent - inflight; }, 10000)) break;
            Bytes m = request(type, local, size);
            sendTimes.push_back(Clock::now());
            sendBytes(m.data(), m.size());
        }
        const long target = count >= 0 ? count : sent;  // a run of a count that broke off is incomplete
        const bool done = waitFor([&] { return long(answersOf_[local] - base) >= target; }, 10000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        long answered;
        std::vector<double> latencies;  // answers come back in request order, so the k-th answers the k-th
        {
            std::lock_guard<std::mutex> lock(mutex_);
            answered = long(answersOf_[local] - base);
            timing_ = false;
            for (size_t k = 0; k < answerTimes_.size() && k < sendTimes.size(); ++k)
                latencies.push_back(std::chrono::duration<double, std::micro>(answerTimes_[k] - sendTimes[k]).count());
        }
        std::sort(latencies.begin(), latencies.end());
        auto percentile = [&](double p) { return latencies.empty() ? 0.0 : latencies[size_t(p * double(latencies.size() - 1))]; };
        const long slow = long(latencies.end() - std::upper_bound(latencies.begin(), latencies.end(), 200000.0));
        std::ostringstream out;
        out << (done ? "BULK" : "BULK-INCOMPLETE") << " count=" << answered << " bytes=" << uint64_t(answered) * size * 2
            << " seconds=" << seconds << " mbps=" << (seconds > 0 ? uint64_t(answered) * size * 2 / seconds / 1e6 : 0)
            << " rps=" << (seconds > 0 ? answered / seconds : 0)
            << " usPerRequest=" << (answered > 0 ? seconds * 1e6 / answered : 0) << " p50us=" << percentile(0.5)
            << " p99us=" << percentile(0.99) << " maxus=" << (latencies.empty() ? 0.0 : latencies.back())
            << " slow=" << slow << " lost=" << (sent > answered ? sent - answered : 0);
        say(out.str());
    }

    void note(const std::string& text) {
        if (!record_) return;
        std::lock_guard<std::mutex> lock(recordMutex_);
        std::fprintf(record_, "%s\n", text.c_str());
        std::fflush(record_);
    }

    void say(const std::string& text) {
        std::lock_guard<std::mutex> lock(recordMutex_);
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }

    Options options_;
    std::FILE* record_ = nullptr;
    std::mutex recordMutex_, sendMutex_, mutex_;
    std::condition_variable changed_;
    int clientFd_ = -1;
    std::map<uint32_t, uint32_t> attached_;  // local address -> USB address
    uint32_t lastLocal_ = 0, firstLocal_ = 0, nextUsbAddress_ = 2;
    std::atomic<uint32_t> sequence_{0};
    size_t answers_ = 0;
    std::map<uint32_t, size_t> answersOf_;  // answers per local address
    uint32_t timedLocal_ = 0;               // the device of the bulk run being timed
    bool timing_ = false;                       // a bulk run records the time of each answer
    std::vector<Clock::time_point> answerTimes_;
    std::map<uint32_t, std::shared_ptr<std::atomic<bool>>> streams_;  // a stream's stop flag by device
    std::atomic<bool> quit_{false};
    std::atomic<bool> stopReading_{false};
    Bytes body_;  // the call being read (serving thread)
};

// The socket the client looks for when QV_DRIVER_SOCKET does not name another.
const char* const kDefaultSocket = "/tmp/com_quorvane_qvhcd.sock";

std::string defaultSocket() {
    const char* fromEnvironment = std::getenv("QV_DRIVER_SOCKET");
    return fromEnvironment && *fromEnvironment ? fromEnvironment : kDefaultSocket;
}

using Row = tooloptions::Option<Options>;

bool number(const std::string& text, int* out) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 255) return false;
    *out = int(value);
    return true;
}

const std::vector<Row> kOptions = {
    {"--socket", "PATH", "the socket to listen on (else QV_DRIVER_SOCKET, else /tmp/com_quorvane_qvhcd.sock)",
     [](Options& o, const std::string& v) { return o.socketPath = v, !v.empty(); }},
    {"--version", "N", "the driver version in the hub login answer (2)",
     [](Options& o, const std::string& v) { return number(v, &o.version); }},
    {"--record", "FILE", "writes every call and message received, one line each (see below)",
     [](Options& o, const std::string& v) { return o.recordPath = v, true; }},
    {"--script", "FILE", "runs the commands in FILE first, then those of standard input",
     [](Options& o, const std::string& v) { return o.scriptPath = v, true; }},
    {"--system-log", "FILE", "appends \"kernel[0]: qvhcd: debug session <marker>, <level>\" to FILE per debug level",
     [](Options& o, const std::string& v) { return o.systemLogPath = v, true; }},
    {"--refuse-open", nullptr, "answers the open call with an error status",
     [](Options& o, const std::string&) { return o.refuseOpen = true; }},
    {"--refuse-login", nullptr, "answers the login call with an error status",
     [](Options& o, const std::string&) { return o.refuseLogin = true; }},
    {"--no-login-answer", nullptr, "never answers the hub login (type 3)",
     [](Options& o, const std::string&) { return o.noLoginAnswer = true; }},
    {"--silent", nullptr, "answers neither the open and login calls nor the hub login",
     [](Options& o, const std::string&) { return o.silent = true; }},
    {"--digests", nullptr, "adds digest=<FNV-1a 64 of all data bytes, 16 hex digits> to each RX record line",
     [](Options& o, const std::string&) { return o.digests = true; }},
};

const char* const kNotes =
    "Commands (from --script FILE, then standard input; one a line; both optional; a device is named by its\n"
    "local address, \"last\" (the one attached last) or \"first\" (the one attached first)):\n"
    "  request <local|last> <type> <dataLen>   a request with usbParam2 = a sequence number, patterned data\n"
    "  raw <type> <address> <dataLen>          any message as given\n"
    "  unbind <local|last>                     a stop-using request from the driver (type 35)\n"
    "  wait-attached <n> [ms]                  waits for n attached devices; prints WAIT-OK or WAIT-TIMEOUT\n"
    "  wait-answers <n> [ms]                   waits for n answers; prints WAIT-OK or WAIT-TIMEOUT\n"
    "  sleep <ms>\n"
    "  stop-reading                            reads no more from the client (after the call being read)\n"
    "  bulk <local|last> <count> <size> <inflight> [type]\n"
    "                                          timed request/answer traffic; one BULK line (only the answers\n"
    "                                          for that device count)\n"
    "  bulk-for <local|last> <ms> <size> <inflight> [type]\n"
    "                                          the same for ms milliseconds, however many requests that is\n"
    "  flood <local|last> <count> <size>       count requests of type 18 back to back without waiting for\n"
    "                                          answers, on a thread of their own; FLOOD-SENT count=<n> at the end\n"
    "  stream <local|last> <size> <inflight>   requests of type 18, inflight at a time, on a thread of their own\n"
    "                                          until stream-stop (a device that keeps its transfers under way)\n"
    "  stream-stop <local|last>                ends that stream; STREAM-STOPPED local= sent= answered=\n"
    "  count <local|last>                      COUNT local= answers= (the device's answers so far)\n"
    "  quit                                    removes the socket and ends\n"
    "When the commands end it serves on until SIGTERM, SIGINT or SIGHUP (status 0, the socket removed).\n"
    "\n"
    "Output (standard output, one line each): READY <socket path>; INPUT-ENDED (the commands ended, serving\n"
    "on); BULK count= bytes= seconds= mbps= rps= usPerRequest= p50us= p99us= maxus= slow= (time from a\n"
    "request's send to its answer; slow: answers that took over 200 ms; after 10 s without the answers the\n"
    "line is BULK-INCOMPLETE); WAIT-OK / WAIT-TIMEOUT; FLOOD-SENT count=<n>; STREAM-STOPPED local= sent=\n"
    "answered=; COUNT local= answers=; BAD-COMMAND <line>.\n"
    "Record file lines: SELECTOR <n> [size=<s>], RX type= address= dataLen= p2= data= [digest=], LOGIN version=<v>,\n"
    "LOGOUT, ATTACH local= speed= usb=, DETACH local=, CONNECTED, CLOSED, DEBUG level=<l> marker=<m>,\n"
    "COMMAND <text> (a driver command, type 52), STOPPED-READING.\n";

const tooloptions::Usage kUsage = {
    "qvhcd-sim", "[OPTION]...",
    "The stand-in for the kernel driver of the virtual USB host controller: listens on a local socket, which\n"
    "the client takes for the installed driver, and attaches the devices the client uses.",
    kNotes};

// SIGTERM, SIGINT and SIGHUP end the process from a thread of their own (blocked everywhere else, so a
// thread reading the commands is never cut short): the socket goes with it.
void endOnSignals(const std::string& socketPath) {
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::thread([ending, socketPath] {
        int sig = 0;
        sigwait(&ending, &sig);
        unlink(socketPath.c_str());
        std::fflush(nullptr);
        _exit(0);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.socketPath = defaultSocket();
    switch (tooloptions::parse(argc, argv, kOptions, kUsage, &options)) {
        case tooloptions::Outcome::HelpShown: return 0;
        case tooloptions::Outcome::Refused: return 2;
        case tooloptions::Outcome::Parsed: break;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (options.socketPath.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "qvhcd-sim: the socket path is longer than %zu characters: %s\n",
                     sizeof addr.sun_path - 1, options.socketPath.c_str());
        return 2;
    }
    std::memcpy(addr.sun_path, options.socketPath.c_str(), options.socketPath.size() + 1);
    endOnSignals(options.socketPath);
    // Started in the background of an interactive shell ("qvhcd-sim &"), a read of the terminal would stop
    // the process; ignored, the read fails instead, which ends the commands, and the driver serves on.
    signal(SIGTTIN, SIG_IGN);
    const int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(options.socketPath.c_str());
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd, 4) != 0) {
        std::fprintf(stderr, "qvhcd-sim: cannot listen on %s: %s\n", options.socketPath.c_str(), std::strerror(errno));
        return 1;
    }
    Simulator sim(options);
    std::thread server([&] { sim.serveClients(listenFd); });
    std::printf("READY %s\n", options.socketPath.c_str());
    std::fflush(stdout);
    if (!options.scriptPath.empty()) {
        std::ifstream script(options.scriptPath);
        sim.runCommands(script);
    }
    sim.runCommands(std::cin);
    if (!sim.quitRequested()) {
        // No more commands, and none needed: serve until a signal ends the process.
        std::printf("INPUT-ENDED\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    unlink(options.socketPath.c_str());
    // The accept loop blocks; the process ends here without waiting for it.
    shutdown(listenFd, SHUT_RDWR);
    server.detach();
    std::fflush(nullptr);
    _exit(0);
}

// The server link with and without TLS: 16 KiB messages through a TCPTransport to the test server, which
// echoes each one with its reply type, and back; 1 and 32 messages in flight; the transport's own receive
// and transmit threads share the link as a connection's do. The ceiling, measured in the same run, is the
// plain TCP link; rounds alternate plain and TLS so both see the same machine load, and the paired ratios
// are printed: TLS throughput as a share of plain at 32 in flight, and the time TLS adds per message at 1.
//
// Then large answers (a USB IN transfer's): 512-byte requests one at a time, each answered with 1 MiB and
// with 8 MiB (--answer-bytes), over plain TCP and over TLS with each AEAD cipher suite the client may put
// first (the test server takes only that one, --tls-suites), alternating in the same rounds: the time per
// request and the TLS/TCP ratio of each (target: within 2x). Also printed: the processor time this machine
// takes to seal and open a 16 KiB record with each cipher (CipherSpeed) and the suite the client offers
// first (TlsSuiteOrder), which a server that honours the client's order takes.
//
// Needs build/tools/qv-test-server of the same build and openssl (for the test certificates). Loopback only.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"
#include "foundation/Application.h"
#include "link/Message.h"
#include "link/MessageFields.h"
#include "link/CipherSpeed.h"
#include "link/TCPTransport.h"
#include "link/TlsSuiteOrder.h"
#include <mbedtls/ssl.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kDataBytes = 16384;
constexpr uint32_t kMessageBytes = 33 + kDataBytes;
constexpr int kRounds = 5;

// The two settings a TLS link reads; every other read gets its default.
class BenchApplication : public Application {
public:
    std::map<wxString, wxString> values;
    wxString getConnectionIpAsString(uint16_t) override { return ""; }
    wxString getSSLPeerInfoString(uint16_t) override { return ""; }

protected:
    bool configRead(const wxString& key, ConfigKind kind, const wxString* fallback, wxString* out) override {
        auto found = values.find(key);
        const bool text = kind == ConfigKind::Text || kind == ConfigKind::Stored;
        *out = text && found != values.end() ? found->second : fallback ? *fallback : wxString();
        return text && found != values.end();
    }
    bool configWrite(const wxString&, ConfigKind, const wxString&, bool) override { return true; }
};

std::string buildDir() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? size_t(n) : 0);
    path = path.substr(0, path.rfind('/'));  // .../bench
    return path.substr(0, path.rfind('/'));
}

// A test server child; its port from its "LISTENING <port>" line.
struct Server {
    pid_t pid = -1;
    int port = 0;
    bool start(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return false;
        args.insert(args.begin(), {buildDir() + "/tools/qv-test-server", "--port", "0", "--quiet-usb"});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (err != 0) return false;
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        // The rest of its output is drained by a detached reader, so the server never blocks on the pipe.
        std::thread([fd = out[0]] {
            char sink[4096];
            while (read(fd, sink, sizeof sink) > 0) {
            }
            close(fd);
        }).detach();
        if (line.rfind("LISTENING ", 0) != 0) return false;
        port = std::atoi(line.c_str() + 10);
        return port > 0;
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct Figures {
    double mbps = 0, usPerMessage = 0;
};

// `count` messages of `dataBytes` with at most `inflight` outstanding, over a connected transport; the figures
// count both ways when the answers echo the requests (`answerBytes` 0), else the answers of `answerBytes`.
Figures pump(TCPTransport& link, long count, long inflight, uint32_t dataBytes = kDataBytes, uint64_t answerBytes = 0) {
    std::mutex mutex;
    std::condition_variable room;
    long outstanding = 0;
    std::atomic<bool> failed{false};
    const auto begun = Clock::now();
    std::thread reader([&] {
        for (long i = 0; i < count && !failed; ++i) {
            MessagePtr echo = link.readMsg();
            if (!echo) {
                failed = true;
                break;
            }
            echo.reset();
            std::lock_guard<std::mutex> lock(mutex);
            --outstanding;
            room.notify_one();
        }
        room.notify_one();
    });
    std::vector<unsigned char> frame;
    for (long i = 0; i < count && !failed; ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            room.wait(lock, [&] { return outstanding < inflight || failed; });
            ++outstanding;
        }
        MessagePtr message = Message::allocate(MSG_DRIVER_REQUEST_20, dataBytes);
        std::memset(Message::data(message), int(i & 0x7F), dataBytes);  // not compressible to nothing
        for (uint32_t at = 0; at + 4 <= dataBytes; at += 64) MessageFields::writeU32(Message::data(message) + at, uint32_t(i * 2654435761u + at));
        if (!link.sendMsg(std::move(message), &frame)) failed = true;
    }
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    if (failed) {
        std::fprintf(stderr, "link failed\n");
        std::exit(1);
    }
    const double bytes = answerBytes > 0 ? double(answerBytes) : 2.0 * (33 + dataBytes);
    return {count * bytes / seconds / 1e6, seconds * 1e6 / double(count)};
}

// A connected link to a new test server started with `args`; null (after a line) when either fails.
std::unique_ptr<TCPTransport> linkTo(Server& server, std::vector<std::string> args, BenchApplication& app, bool tls) {
    if (!server.start(std::move(args))) {
        std::fprintf(stderr, "cannot start qv-test-server\n");
        return nullptr;
    }
    auto link = std::make_unique<TCPTransport>(-1, &app, "127.0.0.1", server.port, tls);
    const wxString error = link->connect();
    if (!error.empty()) {
        std::fprintf(stderr, "connect: %s\n", static_cast<const char*>(error.utf8_str()));
        return nullptr;
    }
    return link;
}

// Large answers over TCP and over TLS with each suite in `suites`, one request at a time, paired per round.
void largeAnswers(const std::string& dir, BenchApplication& app, const std::vector<int>& suites) {
    std::printf("\nlarge answers to 512-byte requests, one at a time (ms per request; TLS/TCP ratio, median of %d "
                "paired rounds; target <= 2)\n", kRounds);
    for (uint32_t answer : {1u << 20, 8u << 20}) {
        const std::string bytes = std::to_string(answer - 33);
        Server plainServer;
        std::unique_ptr<TCPTransport> plain = linkTo(plainServer, {"--answer-bytes", bytes, "--compression-limit", "4294967295"}, app, false);
        if (!plain) return;
        std::vector<std::unique_ptr<Server>> servers;
        std::vector<std::unique_ptr<TCPTransport>> links;
        for (int suite : suites) {
            servers.push_back(std::make_unique<Server>());
            links.push_back(linkTo(*servers.back(),
                                   {"--answer-bytes", bytes, "--compression-limit", "4294967295", "--tls-cert",
                                    dir + "/server.pem", "--tls-suites",
                                    mbedtls_ssl_get_ciphersuite_name(suite)},
                                   app, true));
            if (!links.back()) return;
        }
        const long count = answer > (1u << 20) ? 12 : 60;
        pump(*plain, count / 4, 1, 512, answer);  // warm-up
        for (auto& link : links) pump(*link, count / 4, 1, 512, answer);
        std::vector<double> plainMs;
        std::vector<std::vector<double>> ratios(links.size()), tlsMs(links.size());
        for (int round = 0; round < kRounds; ++round) {
            const double p = pump(*plain, count, 1, 512, answer).usPerMessage / 1e3;
            plainMs.push_back(p);
            for (size_t i = 0; i < links.size(); ++i) {
                const double t = pump(*links[i], count, 1, 512, answer).usPerMessage / 1e3;
                tlsMs[i].push_back(t);
                ratios[i].push_back(t / p);
            }
        }
        std::printf("%u KiB answers: TCP %.2f ms\n", answer >> 10, bench::median(plainMs));
        for (size_t i = 0; i < links.size(); ++i)
            std::printf("  %-48s %7.2f ms  TLS/TCP %5.2f%s\n", mbedtls_ssl_get_ciphersuite_name(suites[i]),
                        bench::median(tlsMs[i]), bench::median(ratios[i]),
                        suites[i] == TlsSuiteOrder::forThisMachine()[0] ? "  (the client's first)" : "");
        plain->shutdown();
        plain->freeBuffers();
        for (auto& link : links) {
            link->shutdown();
            link->freeBuffers();
        }
    }
}

std::string makeCertificates(const std::string& dir) {
    const std::string script =
        "set -e; cd '" + dir + "'; "
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key 2>/dev/null; "
        "openssl req -x509 -new -key ca.key -days 2 -subj /CN=BenchCA -out ca.pem; "
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out s.key 2>/dev/null; "
        "openssl req -new -key s.key -subj /CN=BenchServer -out s.csr; "
        "openssl x509 -req -in s.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out s.crt 2>/dev/null; "
        "cat s.crt s.key > server.pem";
    return std::system(script.c_str()) == 0 ? dir : std::string();
}

}  // namespace

int main() {
    const std::string d = bench::benchDirectory("qv-bench-tls");
    if (makeCertificates(d).empty()) {
        std::fprintf(stderr, "cannot make test certificates\n");
        return 1;
    }
    Server plainServer, tlsServer;
    if (!plainServer.start({}) || !tlsServer.start({"--tls-cert", d + "/server.pem"})) {
        std::fprintf(stderr, "cannot start qv-test-server\n");
        return 1;
    }
    BenchApplication app;
    app.values["/General/SSLCAFile"] = d + "/ca.pem";
    TCPTransport plain(-1, &app, "127.0.0.1", plainServer.port, false);
    TCPTransport tls(-1, &app, "127.0.0.1", tlsServer.port, true);
    const wxString plainError = plain.connect(), tlsError = tls.connect();
    if (!plainError.empty() || !tlsError.empty()) {
        std::fprintf(stderr, "connect: %s %s\n", static_cast<const char*>(plainError.utf8_str()),
                     static_cast<const char*>(tlsError.utf8_str()));
        return 1;
    }
    std::printf("16 KiB messages echoed by the test server; cipher suite %s\n",
                static_cast<const char*>(tls.getCipherSuite().utf8_str()));
    pump(plain, 200, 32);  // warm-up
    pump(tls, 200, 32);
    for (long inflight : {1L, 32L}) {
        const long count = inflight == 1 ? 1500 : 6000;
        std::vector<double> throughputRatios, addedUs;
        Figures plainBest, tlsBest;
        for (int round = 0; round < kRounds; ++round) {
            const Figures p = pump(plain, count, inflight);
            const Figures t = pump(tls, count, inflight);
            throughputRatios.push_back(t.mbps / p.mbps);
            addedUs.push_back(t.usPerMessage - p.usPerMessage);
            if (p.mbps > plainBest.mbps) plainBest = p;
            if (t.mbps > tlsBest.mbps) tlsBest = t;
        }
        std::sort(throughputRatios.begin(), throughputRatios.end());
        std::sort(addedUs.begin(), addedUs.end());
        std::printf("%2ld in flight: plain %8.1f MB/s %8.1f us/msg | TLS %8.1f MB/s %8.1f us/msg (best of %d)\n",
                    inflight, plainBest.mbps, plainBest.usPerMessage, tlsBest.mbps, tlsBest.usPerMessage, kRounds);
        std::printf("%2ld in flight: TLS/plain throughput, median of %d paired rounds: %.2f (range %.2f-%.2f); "
                    "TLS adds %.1f us per message (median)\n",
                    inflight, kRounds, throughputRatios[kRounds / 2], throughputRatios.front(), throughputRatios.back(),
                    addedUs[kRounds / 2]);
    }
    plain.shutdown();
    tls.shutdown();
    plain.freeBuffers();
    tls.freeBuffers();

    std::printf("\nprocessor time to seal and open a 16 KiB record on this machine:");
    for (const auto& cost : CipherSpeed::measure())
        std::printf(" %s %.1f us;", mbedtls_cipher_info_from_type(mbedtls_cipher_type_t(cost.first))->name, cost.second);
    std::printf("\nthe client offers first: %s\n", mbedtls_ssl_get_ciphersuite_name(TlsSuiteOrder::forThisMachine()[0]));
    // The ECDSA server's suite of each cipher the client may put first.
    std::vector<int> suites;
    for (const char* name : {"TLS-ECDHE-ECDSA-WITH-CHACHA20-POLY1305-SHA256", "TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256",
                             "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384", "TLS-ECDHE-ECDSA-WITH-AES-128-CCM",
                             "TLS-ECDHE-ECDSA-WITH-AES-256-CCM"})
        suites.push_back(mbedtls_ssl_get_ciphersuite_id(name));
    largeAnswers(d, app, suites);
    std::error_code ignored;
    std::filesystem::remove_all(d, ignored);
    return 0;
}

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
// Then the same large answers on the program's own path: the service-mode program uses one device of a test
// server answering each 512-byte request (one at a time, timed at the stand-in driver, GoodLink.h) with
// 1 MiB and with 8 MiB, over plain TCP (read by the data-path loop) and over TLS (the server takes the
// suite the client offers first), both through the same path to the driver; rounds alternate TCP and TLS:
// ms per request and the TLS/TCP ratio, medians of the paired rounds (target <= 2). Beside them the cipher's
// floor: the processor time on one core to open a MiB of full records with that suite's cipher, and what it
// is of a TCP answer. QV_BENCH_BASELINE=OTHER_BUILD_DIR runs the same rows with that build's program (with
// this build's peers) in the same rounds; QV_BENCH_MS sets each timed run (default 3000). The argument
// "program" runs only this part.
//
// Needs build/tools/qv-test-server, qvhcd-sim and the program of the same build, and openssl (for the test
// certificates). Loopback only.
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
#include "GoodLink.h"
#include "foundation/Application.h"
#include "link/Message.h"
#include "link/MessageFields.h"
#include "link/CipherSpeed.h"
#include "link/TCPTransport.h"
#include "link/TlsSuiteOrder.h"
#include <mbedtls/cipher.h>
#include <mbedtls/ssl.h>
#include <mbedtls/ssl_ciphersuites.h>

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

// The first suite the client offers that the bench's server (an ECDSA certificate) can take.
int firstEcdsaSuite() {
    for (const int* suite = TlsSuiteOrder::forThisMachine(); *suite != 0; ++suite) {
        const mbedtls_ssl_ciphersuite_t* info = mbedtls_ssl_ciphersuite_from_id(*suite);
        if (info && info->key_exchange == MBEDTLS_KEY_EXCHANGE_ECDHE_ECDSA) return *suite;
    }
    return mbedtls_ssl_get_ciphersuite_id("TLS-ECDHE-ECDSA-WITH-CHACHA20-POLY1305-SHA256");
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
                        suites[i] == firstEcdsaSuite() ? "  (the client's first)" : "");
        plain->shutdown();
        plain->freeBuffers();
        for (auto& link : links) {
            link->shutdown();
            link->freeBuffers();
        }
    }
}

double threadMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// The processor time in ms (median of rounds, this thread) to open a MiB of full TLS records sealed with
// `cipher`: what the library's cipher alone costs a receiver, whatever the link does around it.
double openMsPerMiB(int cipher) {
    constexpr size_t record = 16384, tag = 16, records = (1u << 20) / record;
    mbedtls_cipher_context_t context;
    mbedtls_cipher_init(&context);
    const mbedtls_cipher_info_t* info = mbedtls_cipher_info_from_type(mbedtls_cipher_type_t(cipher));
    const unsigned char key[32] = {0x5a}, nonce[12] = {1}, additional[13] = {2};
    if (!info || mbedtls_cipher_setup(&context, info) != 0 ||
        mbedtls_cipher_setkey(&context, key, int(info->key_bitlen), MBEDTLS_ENCRYPT) != 0) {
        mbedtls_cipher_free(&context);
        return -1;
    }
    std::vector<unsigned char> plain(record, 0x33), opened(record);
    std::vector<std::vector<unsigned char>> sealed(records, std::vector<unsigned char>(record + tag));
    size_t length = 0;
    for (auto& one : sealed)
        mbedtls_cipher_auth_encrypt_ext(&context, nonce, sizeof nonce, additional, sizeof additional, plain.data(),
                                        record, one.data(), one.size(), &length, tag);
    std::vector<double> rounds;
    for (int round = 0; round < 7; ++round) {
        const double start = threadMicros();
        for (const auto& one : sealed)
            if (mbedtls_cipher_auth_decrypt_ext(&context, nonce, sizeof nonce, additional, sizeof additional,
                                                one.data(), one.size(), opened.data(), opened.size(), &length, tag) != 0)
                return -1;
        rounds.push_back((threadMicros() - start) / 1e3);
    }
    mbedtls_cipher_free(&context);
    return bench::median(rounds);
}

// One build's pair of good links (the program of `program`, "" for this build's): TCP and TLS.
struct PathPair {
    std::string label;
    bench::GoodLink plain, tls;
    std::vector<double> plainMs, tlsMs, ratios;
    std::vector<double> receiverCpuMs, serverCpuMs;  // per TLS request: the program's busiest thread, the server
};

// CPU seconds of a whole process (utime + stime).
double processCpu(pid_t pid) {
    double total = 0;
    for (const auto& thread : bench::threadCpu(pid)) total += thread.second;
    return total;
}

double busiestThreadCpu(const std::map<std::string, double>& before, const std::map<std::string, double>& after) {
    double busiest = 0;
    for (const auto& thread : after) {
        const auto was = before.find(thread.first);
        busiest = std::max(busiest, thread.second - (was == before.end() ? 0 : was->second));
    }
    return busiest;
}

// Large answers on the program's path, TCP against TLS with `suite`, paired per round, for this build and
// the baseline's when one is given.
void programPath(const std::string& dir, int suite) {
    const char* baselineDir = getenv("QV_BENCH_BASELINE");
    const int ms = getenv("QV_BENCH_MS") ? std::max(1000, atoi(getenv("QV_BENCH_MS"))) : 3000;
    const char* suiteName = mbedtls_ssl_get_ciphersuite_name(suite);
    const int cipher = int(mbedtls_ssl_ciphersuite_from_id(suite)->cipher);
    const double floorMs = openMsPerMiB(cipher);
    std::printf("\nthe program's path: a used device's 512-byte requests one at a time, large answers over TCP (the "
                "data-path loop) and over TLS (%s); ms per request, TLS/TCP median of %d paired rounds of %d ms; "
                "target <= 2\n", suiteName, kRounds, ms);
    std::printf("cipher floor: opening 1 MiB of 16 KiB records with %s takes %.2f ms of one core\n",
                mbedtls_cipher_info_from_type(mbedtls_cipher_type_t(cipher))->name, floorMs);
    std::printf("opening 1 MiB, each cipher the client may put first:");
    for (int candidate : CipherSpeed::candidates())
        std::printf(" %s %.2f ms;", mbedtls_cipher_info_from_type(mbedtls_cipher_type_t(candidate))->name,
                    openMsPerMiB(candidate));
    std::printf("\nload average at the start: %s\n", bench::loadAverage().c_str());
    const std::string build = bench::buildDir();
    for (uint32_t answer : {1u << 20, 8u << 20}) {
        std::vector<std::unique_ptr<PathPair>> pairs;
        pairs.push_back(std::make_unique<PathPair>());
        pairs.back()->label = "new";
        if (baselineDir) {
            pairs.push_back(std::make_unique<PathPair>());
            pairs.back()->label = "base";
        }
        const std::vector<std::string> options = {"--answer-bytes", std::to_string(answer), "--compression-limit",
                                                  "4294967295"};
        std::vector<std::string> tlsOptions = options;
        tlsOptions.insert(tlsOptions.end(), {"--tls-suites", suiteName});
        for (auto& pair : pairs) {
            const std::string program = pair->label == "base" ? baselineDir : "";
            pair->tls.secure(dir + "/ca.pem", dir + "/server.pem");
            if (!pair->plain.start(build, "", options, program) || !pair->tls.start(build, "", tlsOptions, program)) {
                std::fprintf(stderr, "the program's path could not be set up\n");
                return;
            }
        }
        for (int round = 0; round < kRounds; ++round) {
            for (auto& pair : pairs) {
                const bench::GoodLink::Sample p = pair->plain.measure(ms, 1, false);
                const auto programBefore = bench::threadCpu(pair->tls.program());
                const double serverBefore = processCpu(pair->tls.server());
                const bench::GoodLink::Sample t = pair->tls.measure(ms, 1, false);
                const double requests = t.rps * ms / 1e3;
                if (requests > 0) {
                    pair->receiverCpuMs.push_back(
                        busiestThreadCpu(programBefore, bench::threadCpu(pair->tls.program())) * 1e3 / requests);
                    pair->serverCpuMs.push_back((processCpu(pair->tls.server()) - serverBefore) * 1e3 / requests);
                }
                if (p.rps <= 0 || t.rps <= 0 || !p.complete || !t.complete) {
                    std::fprintf(stderr, "%s: a timed run did not complete\n", pair->label.c_str());
                    return;
                }
                pair->plainMs.push_back(1e3 / p.rps);
                pair->tlsMs.push_back(1e3 / t.rps);
                pair->ratios.push_back(p.rps / t.rps);
            }
        }
        const double mib = double(answer) / (1u << 20);
        for (auto& pair : pairs) {
            const double tcp = bench::median(pair->plainMs);
            std::printf("%-4s %5u KiB answers: TCP %7.2f ms  TLS %7.2f ms  TLS/TCP %5.2f (range %.2f-%.2f)  cipher "
                        "floor %.2f ms = %.2f of TCP  %s\n",
                        pair->label.c_str(), answer >> 10, tcp, bench::median(pair->tlsMs), bench::median(pair->ratios),
                        *std::min_element(pair->ratios.begin(), pair->ratios.end()),
                        *std::max_element(pair->ratios.begin(), pair->ratios.end()), floorMs * mib,
                        floorMs * mib / tcp, bench::median(pair->ratios) <= 2 ? "met" : "MISSED");
            std::printf("     per TLS request, processor time: the program's busiest thread %.2f ms, the server %.2f ms\n",
                        bench::median(pair->receiverCpuMs), bench::median(pair->serverCpuMs));
        }
        if (pairs.size() == 2) {
            const auto medianOf = [](const std::vector<double>& v) { return bench::median(v); };
            std::printf("     new/base: TLS ms per request %.2f, TLS/TCP ratio %.2f\n",
                        medianOf(pairs[0]->tlsMs) / medianOf(pairs[1]->tlsMs),
                        medianOf(pairs[0]->ratios) / medianOf(pairs[1]->ratios));
        }
    }
    std::printf("load average at the end: %s\n", bench::loadAverage().c_str());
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

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string d = bench::benchDirectory("qv-bench-tls");
    if (makeCertificates(d).empty()) {
        std::fprintf(stderr, "cannot make test certificates\n");
        return 1;
    }
    if (argc > 1 && std::string(argv[1]) == "program") {
        programPath(d, firstEcdsaSuite());
        std::error_code ignored;
        std::filesystem::remove_all(d, ignored);
        return 0;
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
    programPath(d, firstEcdsaSuite());
    std::error_code ignored;
    std::filesystem::remove_all(d, ignored);
    return 0;
}

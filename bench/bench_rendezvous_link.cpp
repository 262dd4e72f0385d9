// The rendezvous peer link against TCP: 16 KiB round trips to the test server (which echoes USB requests),
// 1 and 32 in flight, over the peer link on a punched UDP path and over TCP to a second instance of the same
// server, in one run. TCP is the ceiling; the report gives MB/s (request and answer bytes), the median round
// trip, and the peer link's ratios to TCP. TLS inside the peer link is not measured (not built yet).
//
// The rendezvous needs loopback addresses other than 127.0.0.1, so the benchmark makes a private network
// namespace (root, ip netns), starts the test rendezvous service and both servers inside it, and runs its
// own measuring half there ("--inner").
#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "discovery/RendezvousClient.h"
#include "discovery/RendezvousRandom.h"
#include "foundation/Base58.h"
#include "foundation/TimerService.h"
#include "link/Message.h"
#include "link/NexlumeTransport.h"
#include "link/TCPTransport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kMessageBytes = 16384;
constexpr int kRoundTrips = 3000;
const char* const kServerId = "75M7MfQsC4p2rr2SzBnKfM";
const char* const kServerPin = "35Zef5";

// ---- outer half: namespace and peers ----

struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
};

Child spawn(const std::vector<std::string>& argv) {
    int fds[2];
    Child child;
    if (pipe(fds) != 0) return child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> raw;
        for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    close(fds[1]);
    child.out = fdopen(fds[0], "r");
    return child;
}

// Reads lines until one holds `text`; returns it ("" at the end of output).
std::string waitLine(Child& child, const std::string& text) {
    char line[512];
    while (child.out && fgets(line, sizeof line, child.out))
        if (std::strstr(line, text.c_str())) return line;
    return std::string();
}

int run(const std::vector<std::string>& argv) {
    Child child = spawn(argv);
    if (child.out) {
        char line[512];
        while (fgets(line, sizeof line, child.out)) std::fputs(line, stdout);
        fclose(child.out);
    }
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stop(Child& child) {
    if (child.pid > 0) kill(child.pid, SIGKILL), waitpid(child.pid, nullptr, 0);
    if (child.out) fclose(child.out);
}

std::string sibling(const char* self, const std::string& relative) {
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));  // build/bench
    return dir + "/../" + relative;
}

int outer(const char* self) {
    const std::string ns = "qvbench-" + std::to_string(getpid());
    const std::vector<std::string> in = {"ip", "netns", "exec", ns};
    auto inside = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), in.begin(), in.end());
        return argv;
    };
    if (run({"ip", "netns", "add", ns}) != 0) {
        std::printf("needs root: cannot make a network namespace\n");
        return 1;
    }
    run(inside({"ip", "link", "set", "lo", "up"}));
    run(inside({"ip", "addr", "add", "127.0.0.2/8", "dev", "lo"}));
    run(inside({"ip", "addr", "add", "127.0.0.3/8", "dev", "lo"}));
    Child service = spawn(inside({sibling(self, "tools/qv-test-rendezvous"), "--port", "0"}));
    const std::string listening = waitLine(service, "LISTENING ");
    const std::string servicePort = std::to_string(std::atoi(listening.c_str() + 10));
    Child peer = spawn(inside({sibling(self, "tools/qv-test-server"), "--quiet-usb", "--rendezvous",
                               "127.0.0.1:" + servicePort, "--rendezvous-id", kServerId, "--rendezvous-pin",
                               kServerPin, "--rendezvous-address", "127.0.0.3", "--rendezvous-punch", "answer"}));
    waitLine(peer, "REGISTERED status=1");
    Child tcp = spawn(inside({sibling(self, "tools/qv-test-server"), "--quiet-usb", "--port", "0"}));
    const std::string tcpPort = std::to_string(std::atoi(waitLine(tcp, "LISTENING ").c_str() + 10));
    const int status = run(inside({self, "--inner", servicePort, tcpPort}));
    stop(tcp);
    stop(peer);
    stop(service);
    run({"ip", "netns", "del", ns});
    return status;
}

// ---- inner half: measuring ----

struct Result {
    double megabytesPerSecond = 0;
    double medianMs = 0;
};

MessagePtr request(uint32_t sequence, const std::vector<unsigned char>& body) {
    MessagePtr message = Message::allocate(MSG_DRIVER_REQUEST_20, kMessageBytes - 33);
    std::memcpy(Message::data(message), body.data(), kMessageBytes - 33);
    std::memcpy(Message::data(message), &sequence, sizeof sequence);
    return message;
}

Result measure(Transport* transport, int inFlight) {
    std::vector<unsigned char> body(kMessageBytes);
    std::mt19937 rng(7);
    for (auto& byte : body) byte = uint8_t(rng());  // incompressible: every frame goes raw
    std::vector<Clock::time_point> sentAt(kRoundTrips);
    std::vector<double> rtt;
    rtt.reserve(kRoundTrips);
    std::mutex mutex;
    std::condition_variable room;
    int outstanding = 0;
    std::atomic<bool> failed{false};
    const auto begun = Clock::now();
    std::thread reader([&] {
        for (int i = 0; i < kRoundTrips && !failed; ++i) {
            MessagePtr answer = transport->readMsg();
            if (!answer) {
                failed = true;
                break;
            }
            uint32_t sequence = 0;
            std::memcpy(&sequence, Message::data(answer), sizeof sequence);
            answer.reset();
            std::lock_guard<std::mutex> lock(mutex);
            if (sequence < sentAt.size())
                rtt.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt[sequence]).count());
            --outstanding;
            room.notify_one();
        }
    });
    std::vector<unsigned char> frame;
    for (int i = 0; i < kRoundTrips && !failed; ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            room.wait(lock, [&] { return outstanding < inFlight || failed; });
            ++outstanding;
            sentAt[size_t(i)] = Clock::now();
        }
        if (!transport->sendMsg(request(uint32_t(i), body), &frame)) failed = true;
    }
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    Result result;
    if (failed || rtt.empty()) return result;
    std::sort(rtt.begin(), rtt.end());
    result.medianMs = rtt[rtt.size() / 2];
    result.megabytesPerSecond = 2.0 * kMessageBytes * kRoundTrips / 1e6 / seconds;
    return result;
}

Transport* rendezvousTransport(const std::string& servicePort) {
    RendezvousRandom random;
    RendezvousClient::Context context;
    random.fill(context.ownId.data(), context.ownId.size());
    random.fill(context.ownPin.data(), context.ownPin.size());
    context.host = "127.0.0.1";
    context.port = servicePort;
    Rendezvous::Id id{};
    Rendezvous::Pin pin{};
    Base58::decode(kServerId, id.data(), id.size());
    Base58::decode(kServerPin, pin.data(), pin.size());
    context.peerId = id;
    context.peerPin = pin;
    context.random = &random;
    TimerService timers;  // the pings' while the client registers
    timers.start();
    RendezvousClient client(&context, timers);
    RendezvousPath path;
    bool found = false;
    context.connected = [&client] { client.queuePeerRequest(); };
    context.connectionAvailable = [&](const RendezvousPath& made) { path = made, found = true; };
    context.disconnected = [&context] {
        context.flags.stop = true;
        context.txQueue.appendEndMark();
    };
    std::thread rendezvous(&RendezvousClient::run, &client);
    rendezvous.join();
    if (!found) return nullptr;
    auto* transport = new NexlumeTransport(path.socket, path.peerAddress, path.localAddress, nullptr, "peer", 0,
                                           path.peerId.data(), false, path.ownKey.data(), path.peerKey.data(),
                                           path.handOver ? 1 : 0);
    if (!transport->connect().empty()) {
        delete transport;
        return nullptr;
    }
    return transport;
}

int inner(const std::string& servicePort, const std::string& tcpPort) {
    auto* tcp = new TCPTransport(-1, nullptr, "127.0.0.1", std::atoi(tcpPort.c_str()), false);
    if (!tcp->connect().empty()) {
        std::printf("TCP connect failed\n");
        return 1;
    }
    Transport* link = rendezvousTransport(servicePort);
    if (!link) {
        std::printf("rendezvous link failed\n");
        return 1;
    }
    std::printf("%-26s %10s %12s %14s %14s\n", "case", "MB/s", "median ms", "MB/s ratio", "median ratio");
    for (int inFlight : {1, 32}) {
        const Result ceiling = measure(tcp, inFlight);
        const Result peer = measure(link, inFlight);
        std::printf("%-26s %10.1f %12.3f\n", ("tcp, " + std::to_string(inFlight) + " in flight").c_str(),
                    ceiling.megabytesPerSecond, ceiling.medianMs);
        std::printf("%-26s %10.1f %12.3f %14.2f %14.2f\n",
                    ("peer link, " + std::to_string(inFlight) + " in flight").c_str(), peer.megabytesPerSecond,
                    peer.medianMs, peer.megabytesPerSecond / ceiling.megabytesPerSecond,
                    peer.medianMs / ceiling.medianMs);
    }
    link->shutdown();
    tcp->shutdown();
    link->freeBuffers();
    tcp->freeBuffers();
    delete link;
    delete tcp;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--inner") return inner(argv[2], argv[3]);
    return outer(argv[0]);
}

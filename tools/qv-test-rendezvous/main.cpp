// qv-test-rendezvous: a rendezvous service for tests. It speaks the service side of the rendezvous
// datagrams (90 bytes; KEY_OFFER and KEY_REPLY plain, the rest Blowfish CFB64 with the key agreed by X25519)
// and pairs a party that asks for a peer with the registered party of that id: both get PEER_ENDPOINTS
// (the registered party first), each naming the other's endpoints and key.
//
// It listens on one UDP address and prints one line per datagram on stdout, so tests can assert on what
// each party sent. The options (kOptions) and the output lines are printed by --help.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "discovery/RendezvousCrypto.h"
#include "discovery/RendezvousDatagram.h"
#include "discovery/RendezvousRandom.h"
#include "foundation/Base58.h"

#include "../common/ToolOptions.h"

using namespace Rendezvous;

namespace {

struct Party {
    Key key{};
    Tag tag{};
    bool registered = false;
    Id id{};
    Pin pin{};
    Endpoint reported;  // the endpoint the party's REGISTER named
    sockaddr_storage source{};
};

std::string text(const sockaddr_storage& address) {
    const Endpoint e = endpointOf(address);
    char buffer[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &e.address, buffer, sizeof buffer);
    return std::string(buffer) + ":" + std::to_string(ntohs(e.port));
}

std::string hex(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) out += digits[bytes[i] >> 4], out += digits[bytes[i] & 15];
    return out;
}

template <size_t N>
std::string b58(const std::array<uint8_t, N>& bytes) {
    return Base58::encode(bytes.data(), N);
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class Service {
public:
    Service(int fd, std::string mode) : fd_(fd), mode_(std::move(mode)) {}

    void run() {
        for (;;) {
            Datagram d{};
            sockaddr_storage source{};
            socklen_t length = sizeof source;
            uint8_t raw[128];
            const ssize_t n = recvfrom(fd_, raw, sizeof raw, 0, reinterpret_cast<sockaddr*>(&source), &length);
            if (n < 0) continue;
            if (n != ssize_t(kSize)) {
                say("DROPPED from=" + text(source) + " size=" + std::to_string(n));
                continue;
            }
            std::memcpy(d.data(), raw, kSize);
            handle(d, source);
        }
    }

private:
    std::string key(const sockaddr_storage& source) { return text(source); }

    void send(const Datagram& d, const sockaddr_storage& to) {
        sendto(fd_, d.data(), kSize, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(sockaddr_in));
    }

    void handle(const Datagram& wire, const sockaddr_storage& source) {
        if (typeOf(wire) == KEY_OFFER) return keyOffer(wire, source);
        auto found = parties_.find(key(source));
        if (found == parties_.end()) {
            say("DROPPED from=" + text(source) + " size=90");
            return;
        }
        Party& party = found->second;
        const Datagram d = decipher(wire, party.key);
        switch (typeOf(d)) {
            case REGISTER: return registerParty(d, source, party);
            case PING:
                say("PING from=" + text(source));
                if (mode_ != "silent") send(encipher(pingReply(), party.key), source);
                return;
            case PEER_REQUEST: return peerRequest(d, source, party);
            default: say("DROPPED from=" + text(source) + " type=" + std::to_string(d[0]));
        }
    }

    void keyOffer(const Datagram& d, const sockaddr_storage& source) {
        say("KEY_OFFER from=" + text(source));
        if (mode_ == "silent") return;
        KeyPair pair;
        if (pair.generate(&random_) != 0) return;
        Party party;
        if (pair.sharedSecret(bytesAt<32>(d, At::key), &random_, &party.key) != 0) return;
        random_.fill(party.tag.data(), party.tag.size());
        party.source = source;
        parties_[key(source)] = party;
        send(keyReply(party.tag, pair.publicKey()), source);
    }

    void registerParty(const Datagram& d, const sockaddr_storage& source, Party& party) {
        party.id = bytesAt<16>(d, At::id);
        party.pin = bytesAt<4>(d, At::pin);
        party.reported = endpointAt(d, At::regPort);
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &party.reported.address, address, sizeof address);
        say("REGISTER from=" + text(source) + " mode=" + std::to_string(d[At::mode]) + " id=" + b58(party.id) +
            " pin=" + b58(party.pin) + " value=" + hex(d.data() + At::regValue, 4) +
            " port=" + std::to_string(ntohs(party.reported.port)) + " address=" + address);
        const bool refuse = mode_ == "refuse";
        party.registered = !refuse;
        send(encipher(registerReply(bytesAt<4>(d, At::regValue), refuse ? 0 : 1), party.key), source);
    }

    void peerRequest(const Datagram& d, const sockaddr_storage& source, Party& asking) {
        const Id id = bytesAt<16>(d, At::id);
        const Pin pin = bytesAt<4>(d, At::pin);
        say("PEER_REQUEST from=" + text(source) + " id=" + b58(id) + " pin=" + b58(pin));
        if (mode_ == "no-endpoints" || mode_ == "silent") return;
        Party* target = nullptr;
        for (auto& entry : parties_)
            if (entry.second.registered && entry.second.id == id && &entry.second != &asking) target = &entry.second;
        const bool pinWrong = !target || target->pin != pin;
        if (mode_ == "wrong-pin" || mode_ == "wrong-pin-other" || pinWrong) {
            Id named = id;
            if (mode_ == "wrong-pin-other") named[0] ^= 0xFF;
            say("WRONG_PIN to=" + text(source) + " id=" + b58(named) + " pin=" + b58(pin));
            send(encipher(wrongPin(named, pin), asking.key), source);
            return;
        }
        // The registered party first, then the one that asked.
        send(encipher(peerEndpoints(asking.key, asking.reported, endpointOf(asking.source)), target->key),
             target->source);
        say("PEER_ENDPOINTS to=" + text(target->source) + " peer=" + b58(asking.id));
        send(encipher(peerEndpoints(target->key, target->reported, endpointOf(target->source)), asking.key), source);
        say("PEER_ENDPOINTS to=" + text(source) + " peer=" + b58(target->id));
    }

    int fd_;
    std::string mode_;
    RendezvousRandom random_;
    std::map<std::string, Party> parties_;  // by source endpoint
};

struct Options {
    std::string address = "127.0.0.1", mode = "normal";
    int port = 0;
};

bool isMode(const std::string& mode) {
    for (const char* known : {"normal", "wrong-pin", "wrong-pin-other", "refuse", "no-endpoints", "silent"})
        if (mode == known) return true;
    return false;
}

const std::vector<tooloptions::Option<Options>> kOptions = {
    {"--address", "IPV4", "the address to listen on (127.0.0.1)",
     [](Options& o, const std::string& v) { return o.address = v, true; }},
    {"--port", "N", "the UDP port to listen on (0: any free port, printed)",
     [](Options& o, const std::string& v) { return o.port = std::atoi(v.c_str()), true; }},
    {"--mode", "MODE",
     "normal; wrong-pin (every PEER_REQUEST gets WRONG_PIN naming what it asked for); wrong-pin-other "
     "(WRONG_PIN naming another id); refuse (REGISTER_REPLY with status 0); no-endpoints (PEER_REQUEST gets "
     "no answer); silent (nothing is answered at all)",
     [](Options& o, const std::string& v) { return o.mode = v, isMode(v); }},
};

const tooloptions::Usage kUsage = {
    "qv-test-rendezvous", "[OPTION]...",
    "A rendezvous service for tests and trials on one UDP address: pairs a party that asks for a peer with\n"
    "the registered party of that id, both getting PEER_ENDPOINTS.",
    "Output (standard output, one line per datagram): LISTENING <port>; KEY_OFFER from=<a:p>; REGISTER\n"
    "from=<a:p> mode=<m> id=<base58> pin=<base58> value=<hex> port=<p> address=<a>; PING from=<a:p>;\n"
    "PEER_REQUEST from=<a:p> id=<base58> pin=<base58>; PEER_ENDPOINTS to=<a:p> peer=<base58>; WRONG_PIN\n"
    "to=<a:p> id=<base58> pin=<base58>; DROPPED from=<a:p> size=<n> (another size, or a source without a key).\n"};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    switch (tooloptions::parse(argc, argv, kOptions, kUsage, &options)) {
        case tooloptions::Outcome::HelpShown: return 0;
        case tooloptions::Outcome::Refused: return 2;
        case tooloptions::Outcome::Parsed: break;
    }
    const std::string& address = options.address;
    const std::string& mode = options.mode;
    const int port = options.port;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(port));
    socklen_t length = sizeof local;
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        std::perror("qv-test-rendezvous: bind");
        return 1;
    }
    say("LISTENING " + std::to_string(ntohs(local.sin_port)));
    Service(fd, mode).run();
}

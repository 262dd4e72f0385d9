// Feeds arbitrary datagrams, enciphered or not, to a registered client's receive handler.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "discovery/RendezvousCrypto.h"
#include "discovery/RendezvousReceiver.h"

namespace {
struct Discard : RendezvousReceiver::Sink {
    void queue(std::unique_ptr<RendezvousOutgoing>) override {}
    void queueEndMark() override {}
    void wrongPin(const Rendezvous::Id&, const Rendezvous::Pin&) override {}
    void pingReplied() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RendezvousReceiver::Setup setup;
    setup.ownKey.fill(7);
    setup.serial = "client";
    setup.requestedPeerId = Rendezvous::Id{};
    setup.requestedPeerPin = Rendezvous::Pin{};
    RendezvousFlags flags;
    Discard sink;
    RendezvousReceiver receiver(setup, &flags, &sink);
    sockaddr_storage source{};
    source.ss_family = AF_INET;
    // Each 91-byte chunk: one byte picks plain (service address) or enciphered, then 90 datagram bytes.
    while (size > 0) {
        const size_t chunk = size < 91 ? size : 91;
        if (chunk > 1) {
            Rendezvous::Datagram d{};
            std::memcpy(d.data(), data + 1, chunk - 1);
            if (data[0] & 1) d = Rendezvous::encipher(d, setup.ownKey);
            receiver.handle(d.data(), (data[0] & 2) ? chunk - 1 : Rendezvous::kSize, source);
        }
        data += chunk;
        size -= chunk;
    }
    return 0;
}

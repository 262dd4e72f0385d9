// PeerLinkTlsChannel: a TlsChannel over a rendezvous peer link (EnetPeerLink). Each TLS write goes out as
// one reliable link packet; received packets are read as a byte stream. Neither call waits: a read with no
// packet yet asks the session to wait, which it does through awaitBytes() outside its lock.
// Ownership: the link is not owned and must outlive the channel's use. Threading: as TlsChannel.
#pragma once

#include "link/TlsChannel.h"

class EnetPeerLink;

class PeerLinkTlsChannel : public TlsChannel {
public:
    explicit PeerLinkTlsChannel(EnetPeerLink& link) : link_(link) {}
    int send(const unsigned char* buffer, size_t length) override;
    int recv(unsigned char* buffer, size_t length) override;
    bool wait(bool writing, int timeoutMs) override;

private:
    EnetPeerLink& link_;
};

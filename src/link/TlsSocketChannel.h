// TlsSocketChannel: a TlsChannel over a connected stream socket (not owned), driven without blocking.
// Threading: as TlsChannel.
#pragma once

#include "link/TlsChannel.h"

class TlsSocketChannel : public TlsChannel {
public:
    explicit TlsSocketChannel(int socketFd = -1) : socketFd_(socketFd) {}
    int send(const unsigned char* buffer, size_t length) override;
    int recv(unsigned char* buffer, size_t length) override;
    bool wait(bool writing, int timeoutMs) override;

private:
    int socketFd_;
};

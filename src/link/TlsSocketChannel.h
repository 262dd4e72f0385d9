// TlsSocketChannel: a TlsChannel over a connected stream socket (not owned), driven without blocking,
// reading ahead of the session.
// The session asks for a record's bytes in two small pieces (its header, then its body); the channel takes
// what the socket holds in one receive of up to readAheadBytes and hands the pieces out of that, so a
// stream of full records costs a system call per few records instead of two per record.
// Ownership: the read-ahead buffer is the channel's (made at the first receive). Threading: as TlsChannel.
#pragma once

#include <cstddef>
#include <memory>

#include "link/TlsChannel.h"

class TlsSocketChannel : public TlsChannel {
public:
    static constexpr size_t readAheadBytes = 64 * 1024;

    explicit TlsSocketChannel(int socketFd = -1) : socketFd_(socketFd) {}
    int send(const unsigned char* buffer, size_t length) override;
    int recv(unsigned char* buffer, size_t length) override;
    // Reading may go on at once while received bytes are held.
    bool wait(bool writing, int timeoutMs) override;
    // Received bytes not yet handed to the session.
    size_t heldBytes() const { return aheadEnd_ - aheadStart_; }

private:
    int receive(unsigned char* buffer, size_t length);

    int socketFd_;
    std::unique_ptr<unsigned char[]> ahead_;
    size_t aheadStart_ = 0, aheadEnd_ = 0;
};

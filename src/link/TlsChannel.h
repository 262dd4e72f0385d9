// TlsChannel: the bytes under a TlsSession: a connected socket (TlsSocketChannel) or another link. The
// session calls send and recv under its lock, so neither may wait; it waits through wait() outside the lock.
// Threading: send from the writing thread, recv and wait(false) from the reading thread (the handshake's
// thread before traffic starts); wait(true) from the writing thread.
#pragma once

#include <cstddef>

class TlsChannel {
public:
    virtual ~TlsChannel() = default;
    // Without waiting: the bytes moved (> 0), MBEDTLS_ERR_SSL_WANT_WRITE / MBEDTLS_ERR_SSL_WANT_READ when
    // nothing can move now, 0 for a read at the link's end, or a negative library error.
    virtual int send(const unsigned char* buffer, size_t length) = 0;
    virtual int recv(unsigned char* buffer, size_t length) = 0;
    // Waits at most `timeoutMs` until writing (or reading) may make progress; false when the time ran out.
    virtual bool wait(bool writing, int timeoutMs) = 0;
};

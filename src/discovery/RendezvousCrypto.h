// RendezvousCrypto: the rendezvous protocol's cipher and key exchange, without I/O.
//
// Cipher: Blowfish CFB64 over all 90 bytes of a datagram with a 256-bit key and, for every datagram, a
// fresh copy of the fixed IV e8 41 9d 2b 6a f3 c0 57 at offset 0.
// Key exchange: X25519 (Curve25519); public keys and the shared secret travel as 32-byte big-endian
// integers (not the little-endian byte order of RFC 7748), as the service expects.
// Threading: free functions are reentrant; a KeyPair belongs to one thread.
#pragma once

#include <mbedtls/ecp.h>

#include "discovery/RendezvousDatagram.h"

class RendezvousRandom;

namespace Rendezvous {

Datagram encipher(const Datagram& plain, const Key& key);
Datagram decipher(const Datagram& enciphered, const Key& key);

class KeyPair {
public:
    KeyPair();
    ~KeyPair();
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    enum class Stage { None, Group, Generate, Write };
    // Draws a new pair from `random`. 0 on success; else the library's result, with the failing step
    // (group loading, key generation, writing the public key) in *failedStage.
    int generate(RendezvousRandom* random, Stage* failedStage = nullptr);
    const Key& publicKey() const { return public_; }
    // The shared secret with the peer's public key; 0 on success, else the library's result.
    int sharedSecret(const Key& peerPublic, RendezvousRandom* random, Key* out);

private:
    mbedtls_ecp_group group_;
    mbedtls_mpi secret_;
    mbedtls_ecp_point point_;
    Key public_{};
    bool ready_ = false;
};

}  // namespace Rendezvous

// CipherSpeed: how fast this machine seals and opens TLS records with each AEAD cipher of the TLS library that
// TlsSuiteOrder may put first (AES-128-GCM, AES-256-GCM, ChaCha20-Poly1305, AES-128-CCM, AES-256-CCM): the
// library's code on this processor decides (with or without AES instructions, and how well the library uses
// them), so it is measured rather than assumed: a record of the largest size sealed and opened with each, in
// turns, a dozen rounds after one that warms them up; a cipher's cost is its least time to seal plus its
// least time to open, in the calling thread's processor time (so the machine's load counts little). About
// ten milliseconds of one core, once a process (TlsSuiteOrder::forThisMachine).
//
// Threading: any thread; no state of its own.
#pragma once

#include <utility>
#include <vector>

class CipherSpeed {
public:
    // The ciphers measured (the library's mbedtls_cipher_type_t values it has), in the library's default
    // order of preference.
    static const std::vector<int>& candidates();
    // candidates(), the fastest (the least processor time to seal and open a record) first.
    static std::vector<int> rank();
    // Each candidate the library takes, with the processor time in microseconds to seal and open one record
    // of the largest size with it (the least of the rounds for each direction, added).
    static std::vector<std::pair<int, double>> measure();
};

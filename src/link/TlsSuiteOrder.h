// TlsSuiteOrder: the order in which the client offers the TLS library's cipher suites. Every suite of the
// library's default list is offered, as before; the forward-secret (ECDHE) suites with an AEAD cipher of a
// full tag (ChaCha20-Poly1305, AES-GCM, AES-CCM) come first, the cipher that seals and opens records fastest on
// this machine first (CipherSpeed measures them once a process); the rest keep the library's order after
// them. The server still chooses: one that honours the client's order picks the fastest it has, one that
// does not picks as before.
//
// Ownership: values only; the list of forThisMachine() lives as long as the process.
// Threading: order() and cipherOf() anywhere; forThisMachine() from any thread (measured once, the first
// caller waits a few milliseconds).
#pragma once

#include <vector>

class TlsSuiteOrder {
public:
    // The library's cipher (mbedtls_cipher_type_t) of `suite` when it is one of those put first (an ECDHE
    // suite with an AEAD cipher of a full tag), else 0.
    static int promotedCipherOf(int suite);
    // `defaults` with the promoted suites first, ordered by the rank of their cipher in `fastestFirst` (the
    // library's cipher types; one not listed after those listed), each cipher's suites in their order in
    // `defaults`; then the other suites in their order. The same suites, each once.
    static std::vector<int> order(const std::vector<int>& defaults, const std::vector<int>& fastestFirst);
    // The library's default suites in this machine's order, ending with 0 (as the library takes a list).
    static const int* forThisMachine();
};

// RendezvousRandom: the process's CTR-DRBG generator for rendezvous keys and PINs, seeded from the
// system's entropy, with one lock that serialises every draw (several attempts draw at once).
//
// Ownership: the rendezvous lookup service owns one and hands a pointer to its attempts.
// Threading: fill() and generate() from any thread.
#pragma once

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

class RendezvousRandom {
public:
    // Seeds the generator (no personalisation string); seedResult() holds the library's result.
    RendezvousRandom();
    ~RendezvousRandom();
    RendezvousRandom(const RendezvousRandom&) = delete;
    RendezvousRandom& operator=(const RendezvousRandom&) = delete;

    int seedResult() const { return seedResult_; }
    // Fills `out` from the generator; 0 on success, else the library's (negative) result. An unseeded
    // generator refuses.
    int fill(uint8_t* out, size_t length);
    // The mbed TLS random callback over a RendezvousRandom* (context).
    static int generate(void* context, unsigned char* out, size_t length);

private:
    mbedtls_entropy_context entropy_;
    mbedtls_ctr_drbg_context drbg_;
    std::mutex mutex_;
    int seedResult_ = 0;
};

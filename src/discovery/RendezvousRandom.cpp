/*
 * Wraps one mbed TLS CTR-DRBG, seeded in the constructor; fill draws under the mutex, and generate
 * adapts fill to the library's callback.
 */
#include "discovery/RendezvousRandom.h"

#include <mbedtls/error.h>

RendezvousRandom::RendezvousRandom() {
    mbedtls_entropy_init(&entropy_);
    mbedtls_ctr_drbg_init(&drbg_);
    seedResult_ = mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_, nullptr, 0);
}

RendezvousRandom::~RendezvousRandom() {
    mbedtls_ctr_drbg_free(&drbg_);
    mbedtls_entropy_free(&entropy_);
}

int RendezvousRandom::fill(uint8_t* out, size_t length) {
    // A failed seed fails every draw; a positive seed result is reported as -1.
    if (seedResult_ != 0) return seedResult_ < 0 ? seedResult_ : -1;
    std::lock_guard<std::mutex> lock(mutex_);
    return mbedtls_ctr_drbg_random(&drbg_, out, length);
}

int RendezvousRandom::generate(void* context, unsigned char* out, size_t length) {
    return static_cast<RendezvousRandom*>(context)->fill(out, length);
}

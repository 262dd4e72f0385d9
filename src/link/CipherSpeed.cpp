#include "link/CipherSpeed.h"

#include <time.h>

#include <algorithm>
#include <memory>
#include <utility>

#include <mbedtls/cipher.h>

namespace {

constexpr size_t recordBytes = 16384;   // the largest TLS record's plaintext
constexpr size_t tagBytes = 16;
constexpr size_t additionalBytes = 13;  // what TLS 1.2 authenticates besides the record
// Ciphers a few per cent apart (on this kind of processor ChaCha20-Poly1305 and AES-CCM seal alike, while
// AES-CCM opens slower) need the least of many short samples of each direction to be told apart on a
// machine that is busy meanwhile: a few of the sum of both swap places often.
constexpr int rounds = 12;

double threadMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// A cipher context keyed for `cipher`, freed with the object.
class Keyed {
public:
    explicit Keyed(int cipher) {
        mbedtls_cipher_init(&context_);
        const mbedtls_cipher_info_t* info = mbedtls_cipher_info_from_type(mbedtls_cipher_type_t(cipher));
        const unsigned char key[32] = {0x5a};
        ok_ = info && mbedtls_cipher_setup(&context_, info) == 0 &&
              mbedtls_cipher_setkey(&context_, key, int(info->key_bitlen), MBEDTLS_ENCRYPT) == 0;
    }
    ~Keyed() { mbedtls_cipher_free(&context_); }
    Keyed(const Keyed&) = delete;
    Keyed& operator=(const Keyed&) = delete;

    // Seals `plain` into `sealed` (its length to *length); false when the library refused.
    bool seal(const std::vector<unsigned char>& plain, std::vector<unsigned char>& sealed, size_t* length) {
        return ok_ && mbedtls_cipher_auth_encrypt_ext(&context_, nonce, sizeof nonce, additional, sizeof additional,
                                                      plain.data(), plain.size(), sealed.data(), sealed.size(), length,
                                                      tagBytes) == 0;
    }
    // Opens the first `length` bytes of `sealed` into `opened` (an AEAD mode uses the encrypting direction
    // both ways, so the same key opens what it sealed); false when the library refused.
    bool open(const std::vector<unsigned char>& sealed, size_t length, std::vector<unsigned char>& opened) {
        size_t openedLength = 0;
        return ok_ && mbedtls_cipher_auth_decrypt_ext(&context_, nonce, sizeof nonce, additional, sizeof additional,
                                                      sealed.data(), length, opened.data(), opened.size(),
                                                      &openedLength, tagBytes) == 0;
    }

private:
    static constexpr unsigned char nonce[12] = {1};
    static constexpr unsigned char additional[additionalBytes] = {2};
    mbedtls_cipher_context_t context_;
    bool ok_ = false;
};

}  // namespace

const std::vector<int>& CipherSpeed::candidates() {
    static const std::vector<int> ciphers = [] {
        std::vector<int> found;
        for (mbedtls_cipher_type_t type : {MBEDTLS_CIPHER_CHACHA20_POLY1305, MBEDTLS_CIPHER_AES_256_GCM,
                                           MBEDTLS_CIPHER_AES_256_CCM, MBEDTLS_CIPHER_AES_128_GCM,
                                           MBEDTLS_CIPHER_AES_128_CCM})
            if (mbedtls_cipher_info_from_type(type)) found.push_back(int(type));
        return found;
    }();
    return ciphers;
}

std::vector<std::pair<int, double>> CipherSpeed::measure() {
    struct Measured {
        int cipher;
        std::unique_ptr<Keyed> keyed;
        double bestSeal = -1, bestOpen = -1;
        bool refused = false;
    };
    std::vector<Measured> all;
    for (int cipher : candidates()) all.push_back(Measured{cipher, std::make_unique<Keyed>(cipher)});
    std::vector<unsigned char> plain(recordBytes, 0x33), sealed(recordBytes + tagBytes), opened(recordBytes);
    const auto keepLeast = [](double& best, double spent) {
        if (best < 0 || spent < best) best = spent;
    };
    // In turns, so that a moment of the machine's load falls on one round of each, not on one cipher; the
    // first round only warms each cipher's code and tables.
    for (int round = 0; round <= rounds; ++round) {
        for (Measured& m : all) {
            if (m.refused) continue;
            size_t length = 0;
            const double start = threadMicros();
            m.refused = !m.keyed->seal(plain, sealed, &length);
            const double sealedAt = threadMicros();
            m.refused = m.refused || !m.keyed->open(sealed, length, opened);
            const double openedAt = threadMicros();
            if (round == 0) continue;
            keepLeast(m.bestSeal, sealedAt - start);
            keepLeast(m.bestOpen, openedAt - sealedAt);
        }
    }
    std::vector<std::pair<int, double>> costs;
    for (const Measured& m : all)
        if (!m.refused) costs.emplace_back(m.cipher, m.bestSeal + m.bestOpen);
    return costs;
}

std::vector<int> CipherSpeed::rank() {
    std::vector<std::pair<int, double>> costs = measure();
    // Ties keep the library's order.
    std::stable_sort(costs.begin(), costs.end(),
                     [](const std::pair<int, double>& a, const std::pair<int, double>& b) { return a.second < b.second; });
    std::vector<int> ranked;
    for (const auto& cost : costs) ranked.push_back(cost.first);
    return ranked;
}

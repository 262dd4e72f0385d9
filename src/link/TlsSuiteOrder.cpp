/*
 * Builds the cipher-suite list handed to the TLS library: the library's defaults, with ECDHE
 * suites whose cipher is one of CipherSpeed's candidates moved to the front in measured speed
 * order, and the rest after them in library order. promotedCipherOf picks the suites to move,
 * order() ranks them and sorts, and forThisMachine() does this once per process and appends the 0
 * terminator.
 */
#include "link/TlsSuiteOrder.h"

#include <algorithm>

#include <mbedtls/ssl.h>
#include <mbedtls/ssl_ciphersuites.h>

#include "link/CipherSpeed.h"

int TlsSuiteOrder::promotedCipherOf(int suite) {
    const mbedtls_ssl_ciphersuite_t* info = mbedtls_ssl_ciphersuite_from_id(suite);
    // Unknown ids and short-tag suites return 0, which order() ranks after every promoted suite.
    if (!info || (info->flags & MBEDTLS_CIPHERSUITE_SHORT_TAG)) return 0;
    if (info->key_exchange != MBEDTLS_KEY_EXCHANGE_ECDHE_ECDSA && info->key_exchange != MBEDTLS_KEY_EXCHANGE_ECDHE_RSA)
        return 0;
    const std::vector<int>& aead = CipherSpeed::candidates();
    return std::find(aead.begin(), aead.end(), int(info->cipher)) != aead.end() ? int(info->cipher) : 0;
}

std::vector<int> TlsSuiteOrder::order(const std::vector<int>& defaults, const std::vector<int>& fastestFirst) {
    const auto rankOf = [&](int suite) {
        const int cipher = promotedCipherOf(suite);
        if (cipher == 0) return fastestFirst.size() + 1;  // not promoted: after every promoted suite
        const auto at = std::find(fastestFirst.begin(), fastestFirst.end(), cipher);
        return size_t(at - fastestFirst.begin());  // one not ranked: fastestFirst.size()
    };
    std::vector<int> ordered = defaults;
    // The stable sort keeps equal ranks in their order in defaults. With three ranked ciphers,
    // their suites take ranks 0 to 2, a promoted cipher missing from fastestFirst takes 3, and
    // every other suite takes 4.
    std::stable_sort(ordered.begin(), ordered.end(), [&](int a, int b) { return rankOf(a) < rankOf(b); });
    return ordered;
}

const int* TlsSuiteOrder::forThisMachine() {
    // A function-local static is initialised once; concurrent first callers wait for that
    // initialisation, so the speed measurement runs a single time.
    static const std::vector<int> list = [] {
        std::vector<int> defaults;
        for (const int* suite = mbedtls_ssl_list_ciphersuites(); *suite != 0; ++suite) defaults.push_back(*suite);
        std::vector<int> ordered = order(defaults, CipherSpeed::rank());
        ordered.push_back(0);
        return ordered;
    }();
    return list.data();
}

/*
 * Enciphers and deciphers whole datagrams with Blowfish CFB64, and runs the X25519 exchange,
 * through mbed TLS. crypt restarts from the fixed IV on every call, so each datagram deciphers on
 * its own with no state carried over. A KeyPair must pass generate before sharedSecret will work,
 * because sharedSecret refuses with a bad-input result until then.
 */
#include "discovery/RendezvousCrypto.h"

#include <mbedtls/blowfish.h>
#include <mbedtls/ecdh.h>

#include "discovery/RendezvousRandom.h"

namespace Rendezvous {
namespace {

constexpr unsigned char kIv[8] = {0xe8, 0x41, 0x9d, 0x2b, 0x6a, 0xf3, 0xc0, 0x57};

Datagram crypt(const Datagram& in, const Key& key, int mode) {
    Datagram out{};
    mbedtls_blowfish_context context;
    mbedtls_blowfish_init(&context);
    unsigned char iv[8];
    // cfb64 moves the IV forward in place, so a local copy keeps kIv fixed and makes every
    // datagram start from the same state.
    std::copy(std::begin(kIv), std::end(kIv), iv);
    // Offset 0 starts at a block boundary; the 90 bytes are 11 full 8-byte blocks plus 2, and CFB
    // needs no padding.
    size_t offset = 0;
    // All 32 key bytes are used (256 bits); if setkey fails, `out` stays all zero.
    if (mbedtls_blowfish_setkey(&context, key.data(), 256) == 0)
        mbedtls_blowfish_crypt_cfb64(&context, mode, kSize, &offset, iv, in.data(), out.data());
    mbedtls_blowfish_free(&context);
    return out;
}

}  // namespace

Datagram encipher(const Datagram& plain, const Key& key) { return crypt(plain, key, MBEDTLS_BLOWFISH_ENCRYPT); }
Datagram decipher(const Datagram& enciphered, const Key& key) {
    return crypt(enciphered, key, MBEDTLS_BLOWFISH_DECRYPT);
}

KeyPair::KeyPair() {
    mbedtls_ecp_group_init(&group_);
    mbedtls_mpi_init(&secret_);
    mbedtls_ecp_point_init(&point_);
}

KeyPair::~KeyPair() {
    mbedtls_ecp_point_free(&point_);
    mbedtls_mpi_free(&secret_);
    mbedtls_ecp_group_free(&group_);
}

int KeyPair::generate(RendezvousRandom* random, Stage* failedStage) {
    // Cleared first, so a failed regeneration makes sharedSecret refuse rather than use a
    // half-built pair.
    ready_ = false;
    Stage failed = Stage::None;
    int result = mbedtls_ecp_group_load(&group_, MBEDTLS_ECP_DP_CURVE25519);
    if (result != 0) failed = Stage::Group;
    // Each stage runs only if the earlier ones passed, so `result` holds the first failing call's
    // code.
    if (failed == Stage::None &&
        (result = mbedtls_ecdh_gen_public(&group_, &secret_, &point_, RendezvousRandom::generate, random)) != 0)
        failed = Stage::Generate;
    // Only the X coordinate is written, big-endian and zero-padded to 32 bytes.
    if (failed == Stage::None && (result = mbedtls_mpi_write_binary(&point_.X, public_.data(), public_.size())) != 0)
        failed = Stage::Write;
    if (failedStage) *failedStage = failed;
    ready_ = result == 0;
    return result;
}

int KeyPair::sharedSecret(const Key& peerPublic, RendezvousRandom* random, Key* out) {
    if (!ready_) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
    mbedtls_ecp_point peer;
    mbedtls_mpi shared;
    mbedtls_ecp_point_init(&peer);
    mbedtls_mpi_init(&shared);
    int result = mbedtls_mpi_read_binary(&peer.X, peerPublic.data(), peerPublic.size());
    // The peer key gives only X; setting Z to 1 makes it a complete point for the library.
    if (result == 0) result = mbedtls_mpi_lset(&peer.Z, 1);
    if (result == 0)
        result = mbedtls_ecdh_compute_shared(&group_, &shared, &peer, &secret_, RendezvousRandom::generate, random);
    // `out` is written only after the shared secret was computed.
    if (result == 0) result = mbedtls_mpi_write_binary(&shared, out->data(), out->size());
    mbedtls_mpi_free(&shared);
    mbedtls_ecp_point_free(&peer);
    return result;
}

}  // namespace Rendezvous

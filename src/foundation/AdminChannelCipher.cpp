/*
 * Runs Blowfish CFB64 over a whole buffer with a fresh mbedtls context for each call; encrypt and
 * decrypt differ only in the mode they pass to the shared helper.
 */
#include "foundation/AdminChannelCipher.h"

#include <algorithm>

#include <mbedtls/blowfish.h>

namespace {

const unsigned char kBlowfishIv[8] = {0x5c, 0xe2, 0x3a, 0x91, 0xb4, 0x0f, 0x8d, 0x26};

void blowfishCfb64(int mode, const unsigned char* key, int keyLength, const void* input, void* output,
                   int length) {
    // Nothing is written for an empty or negative length or a null buffer.
    if (length <= 0 || !input || !output) return;
    mbedtls_blowfish_context context;
    mbedtls_blowfish_init(&context);
    // keyLength is in bytes and mbedtls takes bits: a 16-byte key is set as 128 bits.
    if (key && keyLength > 0) mbedtls_blowfish_setkey(&context, key, static_cast<unsigned>(keyLength) * 8);
    unsigned char iv[8];
    // The vector is copied because the cipher advances it; the table itself stays as it is, so
    // each call starts from it.
    std::copy(kBlowfishIv, kBlowfishIv + 8, iv);
    // Offset 0 starts the stream at the beginning of a block.
    size_t offset = 0;
    mbedtls_blowfish_crypt_cfb64(&context, mode, static_cast<size_t>(length), &offset, iv,
                                 static_cast<const unsigned char*>(input), static_cast<unsigned char*>(output));
    mbedtls_blowfish_free(&context);
}

}  // namespace

void AdminChannelCipher::bfEncrypt(const unsigned char* key, int keyLength, const void* input, void* output,
                                   int length) {
    blowfishCfb64(MBEDTLS_BLOWFISH_ENCRYPT, key, keyLength, input, output, length);
}

void AdminChannelCipher::bfDecrypt(const unsigned char* key, int keyLength, const void* input, void* output,
                                   int length) {
    blowfishCfb64(MBEDTLS_BLOWFISH_DECRYPT, key, keyLength, input, output, length);
}

// AdminChannelCipher: Blowfish in CFB64 mode with the fixed initialisation vector of the server
// administration channel.
//
// Threading: any thread (each call has its own cipher state).
#pragma once

class AdminChannelCipher {
public:
    AdminChannelCipher() = delete;

    // Every call starts from the fixed vector, so a message must be processed in one call. `input` and
    // `output` may be the same buffer. keyLength is in bytes (Blowfish accepts 4 to 56). A length <= 0
    // does nothing.
    static void bfEncrypt(const unsigned char* key, int keyLength, const void* input, void* output, int length);
    static void bfDecrypt(const unsigned char* key, int keyLength, const void* input, void* output, int length);
};

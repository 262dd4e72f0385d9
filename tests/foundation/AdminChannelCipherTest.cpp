/*
 * Checks the Blowfish CFB routines of AdminChannelCipher against byte-exact results from another
 * implementation, both ways and in place, and shows that every call restarts from the same vector
 * and that a length of zero or less writes nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/AdminChannelCipher.h"

namespace {
// Turns pairs of hex digits into bytes; a trailing unpaired digit is ignored.
std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}
}  // namespace

// Expected bytes from an independent implementation (pycryptodome, Blowfish CFB with 64-bit segments
// and the vector 5c e2 3a 91 b4 0f 8d 26).
TEST(AdminChannelCipher, BlowfishCfb64MatchesIndependentImplementation) {
    struct Case { const char* key; const char* plain; const char* cipher; };
    // Keys of 16, 4, 56 and 15 bytes and plaintexts of 20, 1, 37 and 16 bytes, so lengths that are
    // no multiple of the 8-byte block must pass unpadded, the output as long as the input.
    const Case cases[] = {
        {"30313233343536373839616263646566", "48656c6c6f2c2061646d696e206469616c6f6721",
         "96df33acff100f5d0a5fe93dc458bcf25bb49b18"},
        {"4b657934", "41", "4f"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f3031323334353637",
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324",
         "b1cb830c7bfea3770f081793a77489232a0780b9d47fcbb51fc76dcf5a93d887aa0b1da1b6"},
        {"71756f7276616e652d736563726574", "65786163746c79207369787465656e21", "17777acb6fe69c3b8710a5043e2efc6f"},
    };
    for (const Case& c : cases) {
        const auto key = fromHex(c.key), plain = fromHex(c.plain), cipher = fromHex(c.cipher);
        std::vector<unsigned char> out(plain.size());
        AdminChannelCipher::bfEncrypt(key.data(), static_cast<int>(key.size()), plain.data(), out.data(), static_cast<int>(out.size()));
        EXPECT_EQ(out, cipher) << c.plain;
        std::vector<unsigned char> inPlace = cipher;  // same buffer in and out
        AdminChannelCipher::bfDecrypt(key.data(), static_cast<int>(key.size()), inPlace.data(), inPlace.data(),
                           static_cast<int>(inPlace.size()));
        EXPECT_EQ(inPlace, plain) << c.cipher;
    }
}

TEST(AdminChannelCipher, BlowfishStartsFromTheFixedVectorOnEveryCall) {
    const auto key = fromHex("30313233343536373839616263646566");
    const auto plain = fromHex("48656c6c6f2c2061646d696e206469616c6f6721");
    std::vector<unsigned char> whole(plain.size()), halves(plain.size());
    // Two calls of 10 bytes match one call of 20 only in the first 10: the second call starts
    // again from the fixed vector instead of carrying on the first call's feedback, so its bytes
    // differ.
    AdminChannelCipher::bfEncrypt(key.data(), 16, plain.data(), whole.data(), 20);
    AdminChannelCipher::bfEncrypt(key.data(), 16, plain.data(), halves.data(), 10);
    AdminChannelCipher::bfEncrypt(key.data(), 16, plain.data() + 10, halves.data() + 10, 10);
    EXPECT_EQ(std::vector<unsigned char>(whole.begin(), whole.begin() + 10),
              std::vector<unsigned char>(halves.begin(), halves.begin() + 10));
    EXPECT_NE(whole, halves);

    // Neither a zero nor a negative length may write to the output.
    std::vector<unsigned char> untouched = {1, 2, 3};
    AdminChannelCipher::bfEncrypt(key.data(), 16, plain.data(), untouched.data(), 0);
    AdminChannelCipher::bfEncrypt(key.data(), 16, plain.data(), untouched.data(), -5);
    EXPECT_EQ(untouched, (std::vector<unsigned char>{1, 2, 3}));
}

// The administration channel's records and cipher. Ciphertexts are vectors made with pycryptodome
// (Blowfish, MODE_CFB, segment_size=64, the channel's fixed IV, key = UTF-8 password zero-padded to 8):
//   Blowfish.new(key, Blowfish.MODE_CFB, iv=iv, segment_size=64).encrypt(plaintext).hex()
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/AdminChannel.h"
#include "foundation/AdminChannelCipher.h"

namespace {
// Reads the text two hex digits at a time; a trailing odd digit is dropped and an empty string
// gives no bytes, which the "Empty" malformed case relies on.
std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(const std::vector<uint8_t>& bytes) {
    // Lowercase digits, because the expected vectors are written in lowercase.
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

struct VectorCase {
    const char* name;
    const char* password;
    RemoteExecRecord record;
    const char* plainHex;
    const char* sealedHex;
};
// gtest prints only the case name on a failure, not the whole record.
void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }
}  // namespace

class AdminChannelVectors : public ::testing::TestWithParam<VectorCase> {};

// One vector checks three things: the record's plain encoding, its sealed bytes, and that the same
// sealed bytes open as an answer, so answers share the layout and cipher of requests.
TEST_P(AdminChannelVectors, SealsAsTheServerReadsAndOpensItsAnswers) {
    const VectorCase& c = GetParam();
    AdminChannel channel;
    ASSERT_TRUE(channel.usePassword(c.password));
    EXPECT_EQ(toHex(c.record.encode()), c.plainHex);
    EXPECT_EQ(toHex(channel.sealRemoteExec(c.record)), c.sealedHex);

    const std::vector<uint8_t> sealed = fromHex(c.sealedHex);
    RemoteExecRecord answer;
    std::string why;
    ASSERT_TRUE(channel.openRemoteExecAnswer(sealed.data(), sealed.size(), &answer, &why)) << why;
    EXPECT_EQ(answer.first, c.record.first);
    EXPECT_EQ(answer.callback, c.record.callback);
    EXPECT_EQ(answer.userData, c.record.userData);
}

// From the plain hex, the head is three 32-bit little-endian lengths followed by the strings; for
// example, {"ab", "", ""} gives 02000000 00000000 00000000 and then 6162.
INSTANTIATE_TEST_SUITE_P(
    Pycryptodome, AdminChannelVectors,
    ::testing::Values(
        VectorCase{"EmptyPasswordEmptyRecord", "", {"", "", ""}, "000000000000000000000000", "bcbfc84dd277241239ca74d5"},
        VectorCase{"SevenCharsTwoByteCommand", "secret7", {"ab", "", ""}, "0200000000000000000000006162",
                   "67f7a1ab0de796b248c5ae4b5254"},
        VectorCase{"LongPasswordFullRecord", "longpassword", {"status", "onStatus", "row 3"},
                   "0600000008000000050000007374617475736f6e537461747573726f772033",
                   "d75dc3baaeb692926730a15b4f4157e64bd6213eacd3ec1f1f56c32c57820a"},
        VectorCase{"AccentedPasswordKeyedByUtf8", "p\xc3\xa4ssw\xc3\xb6rd", {"get config", "cb", ""},
                   "0a000000020000000000000067657420636f6e6669676362",
                   "4351fd563f07ca3ed541cb89d05774d9b09d1ded9ddc52ee"},
        VectorCase{"FiftySixBytePassword", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                   {"reboot now please", "done", "42"},
                   "1100000004000000020000007265626f6f74206e6f7720706c65617365646f6e653432",
                   "88612d8b275e1a900002c89ca8e95e2ef4e1857ba67be3642cbffdcd7518852740097b"}),
    [](const ::testing::TestParamInfo<VectorCase>& info) { return std::string(info.param.name); });

struct MalformedCase {
    const char* name;
    const char* plainHex;
    const char* why;
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class AdminChannelMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(AdminChannelMalformed, AnswerWithoutValidReadingIsDropped) {
    const std::vector<uint8_t> plain = fromHex(GetParam().plainHex);
    std::vector<uint8_t> sealed(plain.size());
    // The channel's key for the password "key" is "key" zero-padded to 8 bytes, so the bad
    // plaintext reaches the record checks already decrypted.
    const unsigned char key[8] = {'k', 'e', 'y', 0, 0, 0, 0, 0};
    AdminChannelCipher::bfEncrypt(key, 8, plain.data(), sealed.data(), int(plain.size()));
    AdminChannel channel;
    ASSERT_TRUE(channel.usePassword("key"));
    RemoteExecRecord answer;
    // Set beforehand so the test can show that a failed open leaves the record as it was.
    answer.first = "untouched";
    std::string why;
    EXPECT_FALSE(channel.openRemoteExecAnswer(sealed.data(), sealed.size(), &answer, &why));
    EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
    EXPECT_EQ(answer.first, "untouched");
}

// The NegativeLength case has a first length of 0xffffffff, which is -1. In LengthsOverflowInt,
// 0x7fffffff + 0x7fffffff + 2 overflows int, yet the check still reports that only 1 byte follows.
INSTANTIATE_TEST_SUITE_P(
    Answers, AdminChannelMalformed,
    ::testing::Values(MalformedCase{"Empty", "", "shorter than its 12-byte head"},
                      MalformedCase{"ElevenBytes", "0000000000000000000000", "shorter than its 12-byte head"},
                      MalformedCase{"NegativeLength", "ffffffff000000000000000041", "negative length"},
                      MalformedCase{"LengthsPassTheEnd", "020000000000000000000000ff", "only 1 follow"},
                      MalformedCase{"LengthsOverflowInt", "ffffff7fffffff7f0200000041", "only 1 follow"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(AdminChannel, TrailingBytesAfterTheThirdStringAreIgnored) {
    RemoteExecRecord answer;
    std::string why;
    // The head declares lengths 1, 0 and 0 and "41" fills them; the two ff bytes after it are
    // extra.
    const std::vector<uint8_t> plain = fromHex("01000000000000000000000041ffff");
    ASSERT_TRUE(RemoteExecRecord::decode(plain.data(), plain.size(), &answer, &why)) << why;
    EXPECT_EQ(answer.first, "A");
}

TEST(AdminChannel, PasswordOverFiftySixBytesIsRefusedAndTheOldOneKept) {
    AdminChannel channel;
    ASSERT_TRUE(channel.usePassword("secret7"));
    EXPECT_FALSE(channel.usePassword(std::string(57, 'x')));
    std::string accented;
    // The limit counts UTF-8 bytes, not letters: 58 bytes is too long, while substr(0, 56) keeps
    // 28 letters and fits.
    for (int i = 0; i < 29; ++i) accented += "\xc3\xa9";  // 29 letters, 58 bytes
    EXPECT_FALSE(AdminChannel::passwordFits(accented));
    EXPECT_TRUE(AdminChannel::passwordFits(accented.substr(0, 56)));
    std::vector<uint8_t> sealed;
    // A refused change leaves the output empty and keeps the old password in force.
    EXPECT_FALSE(channel.changePassword(std::string(57, 'y'), &sealed));
    EXPECT_TRUE(sealed.empty());
    EXPECT_EQ(channel.password(), "secret7");
}

TEST(AdminChannel, ChangeIsSealedUnderTheOldPasswordAndTheNextRequestUnderTheNew) {
    AdminChannel channel;
    ASSERT_TRUE(channel.usePassword("secret7"));
    std::vector<uint8_t> sealed;
    ASSERT_TRUE(channel.changePassword("newpass1", &sealed));
    // The sealed change is one byte longer than the new password: 9 bytes for "newpass1", and 6
    // for the five-byte password below.
    EXPECT_EQ(toHex(sealed), "0b92d6db6c94e58303");
    EXPECT_EQ(channel.password(), "newpass1");
    EXPECT_EQ(toHex(channel.sealRemoteExec({"status", "", ""})), "7537c0f62013b77f9f286daeb278637a9790");
    // Bytes after a zero byte go out as zeros; the password in force ends at the zero byte.
    ASSERT_TRUE(channel.changePassword(std::string("ab\0cd", 5), &sealed));
    EXPECT_EQ(toHex(sealed), "1255c0f62013");
    EXPECT_EQ(channel.password(), "ab");
}

TEST(AdminChannel, DocumentNeedsXmlBeforeItsFirstZeroByte) {
    auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    // A document needs "<?xml" before its first zero byte; a zero byte in front of it, a text too
    // short to hold it, or no bytes at all are all refused.
    EXPECT_TRUE(AdminChannel::looksLikeDocument(bytes("<?xml version=\"1.0\"?><resource/>")));
    EXPECT_FALSE(AdminChannel::looksLikeDocument(bytes(std::string("<res>\0<?xml", 11))));
    EXPECT_FALSE(AdminChannel::looksLikeDocument(bytes("xm")));
    EXPECT_FALSE(AdminChannel::looksLikeDocument({}));
}

/*
 * Builds and parses the sealed request and answer frames. The seal is an HMAC-SHA256 computed with
 * mbedtls over a fixed domain text, the nonce, the command and the answer, each field prefixed by
 * its length, and written as lowercase hex. openAnswer checks the prefix shape, recomputes the
 * seal over the text after it and compares the two without stopping at the first difference.
 * Nonces and keys come from getrandom.
 */
#include "entry/AnswerSeal.h"

#include <cstdint>
#include <cstring>

#include <mbedtls/md.h>
#include <sys/random.h>

namespace {
const char kDigits[] = "0123456789abcdef";
// Hashed as the first field, so these seals differ from any other HMAC made under the same key.
const char kDomain[] = "Quorvane pipe answer 1";

// Lowercase only, so keys and nonces with 'A'-'F' are rejected.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool allHex(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (!isHexDigit(text[i])) return false;
    return true;
}

std::string hex(const unsigned char* bytes, size_t length) {
    std::string text(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        // High nibble first: 0xA7 gives "a7".
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return text;
}

bool randomBytes(unsigned char* out, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::getrandom(out + done, length - done, 0);
        // An error or a zero-byte read fails the whole request; partial reads continue from where
        // they stopped.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Each field goes in with its length first, so no two different triples hash alike.
void addField(mbedtls_md_context_t* context, const std::string& field) {
    unsigned char length[8];
    uint64_t size = field.size();
    // The length is written as eight big-endian bytes: size 5 gives 00 00 00 00 00 00 00 05.
    for (int i = 7; i >= 0; --i, size >>= 8) length[i] = static_cast<unsigned char>(size & 0xff);
    mbedtls_md_hmac_update(context, length, sizeof length);
    mbedtls_md_hmac_update(context, reinterpret_cast<const unsigned char*>(field.data()), field.size());
}

// Compares without stopping at the first difference.
bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}
}  // namespace

std::string AnswerSeal::sealedRequest(const std::string& nonce, const std::string& command) {
    return std::string(1, mark) + nonce + mark + command;
}

bool AnswerSeal::openRequest(const std::string& line, std::string* nonce, std::string* command, size_t* skipped) {
    // Every mark is tried, so a stray mark, or one not followed by 32 hex digits and a second
    // mark, is passed over. For "ab\x02" + 32 hex digits + "\x02status", skipped is 2 and the
    // command is "status".
    for (size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at + 1)) {
        const size_t close = at + 1 + nonceDigits;
        // The closing mark must lie inside the line; an empty command after it is accepted.
        if (close >= line.size() || line[close] != mark || !allHex(line.data() + at + 1, nonceDigits)) continue;
        *nonce = line.substr(at + 1, nonceDigits);
        *command = line.substr(close + 1);
        *skipped = at;
        return true;
    }
    return false;
}

std::string AnswerSeal::seal(const Key& key, const std::string& nonce, const std::string& command,
                             const std::string& answer) {
    unsigned char digest[32] = {};
    mbedtls_md_context_t context;
    mbedtls_md_init(&context);
    const mbedtls_md_info_t* sha256 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    // The last argument 1 sets up the context for HMAC, which the hmac calls below need.
    const bool ok = sha256 && mbedtls_md_setup(&context, sha256, 1) == 0 &&
                    mbedtls_md_hmac_starts(&context, key.data(), key.size()) == 0;
    if (ok) {
        addField(&context, kDomain);
        addField(&context, nonce);
        addField(&context, command);
        addField(&context, answer);
        mbedtls_md_hmac_finish(&context, digest);
    }
    mbedtls_md_free(&context);
    // A seal that could not be made matches nothing a sender recomputes (it is never all zero digits).
    return ok ? hex(digest, sizeof digest) : std::string(sealDigits, 'x');
}

std::string AnswerSeal::sealedAnswer(const Key& key, const std::string& nonce, const std::string& command,
                                     const std::string& answer) {
    return std::string(1, mark) + seal(key, nonce, command, answer) + mark + answer;
}

bool AnswerSeal::mayBeSealed(const char* prefix, size_t length) {
    if (length > answerPrefixBytes) length = answerPrefixBytes;
    for (size_t i = 0; i < length; ++i) {
        // Bytes 0 and 65 must be the mark, and bytes 1 to 64 hex digits.
        const bool isMarkPlace = i == 0 || i == answerPrefixBytes - 1;
        if (isMarkPlace ? prefix[i] != mark : !isHexDigit(prefix[i])) return false;
    }
    return true;
}

bool AnswerSeal::openAnswer(const Key& key, const std::string& nonce, const std::string& command,
                            const std::string& bytes, std::string* answer) {
    // The seal is recomputed over everything after the 66-byte prefix, terminator already removed.
    if (bytes.size() < answerPrefixBytes || !mayBeSealed(bytes.data(), answerPrefixBytes)) return false;
    std::string text = bytes.substr(answerPrefixBytes);
    if (!sameText(bytes.substr(1, sealDigits), seal(key, nonce, command, text))) return false;
    answer->swap(text);
    return true;
}

std::string AnswerSeal::newNonce() {
    // 16 random bytes give the 32 hex digits.
    unsigned char bytes[nonceDigits / 2];
    return randomBytes(bytes, sizeof bytes) ? hex(bytes, sizeof bytes) : std::string();
}

bool AnswerSeal::newKey(Key* key) { return randomBytes(key->data(), key->size()); }

std::string AnswerSeal::keyText(const Key& key) { return hex(key.data(), key.size()); }

bool AnswerSeal::parseKey(const std::string& text, Key* key) {
    if (text.size() != 2 * keyBytes || !allHex(text.data(), text.size())) return false;
    // allHex has already ruled out uppercase, so only '0'-'9' and 'a'-'f' reach this.
    const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (size_t i = 0; i < keyBytes; ++i)
        (*key)[i] = static_cast<unsigned char>(value(text[2 * i]) << 4 | value(text[2 * i + 1]));
    return true;
}

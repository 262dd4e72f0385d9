/*
 * Keeps one password and seals or opens byte records with the Blowfish routines keyed from it,
 * zeroing every temporary copy of key or plaintext once it is used. crypt builds the key from
 * password_ afresh on each call, so a password set by usePassword or changePassword takes effect
 * on the next record. decrypt, sealRemoteExec, openRemoteExecAnswer and changePassword all go
 * through crypt, and the stored password is wiped when the object is destroyed.
 */
#include "core/AdminChannel.h"

#include <mbedtls/platform_util.h>

#include <cstring>

#include "foundation/AdminChannelCipher.h"

AdminChannel::~AdminChannel() { wipe(&password_); }

bool AdminChannel::passwordFits(const std::string& password) { return password.size() <= kMaxPasswordBytes; }

bool AdminChannel::usePassword(const std::string& password) {
    if (!passwordFits(password)) return false;
    wipe(&password_);
    password_ = password;
    return true;
}

void AdminChannel::wipe(std::vector<uint8_t>* bytes) {
    // mbedtls_platform_zeroize writes zeros in a way the compiler may not drop; clear() alone
    // would leave the bytes in the buffer's storage.
    if (!bytes->empty()) mbedtls_platform_zeroize(bytes->data(), bytes->size());
    bytes->clear();
}

void AdminChannel::wipe(std::string* text) {
    if (!text->empty()) mbedtls_platform_zeroize(&(*text)[0], text->size());
    text->clear();
}

void AdminChannel::crypt(bool encrypt, const uint8_t* input, uint8_t* output, size_t size) const {
    if (size == 0) return;
    std::vector<uint8_t> key(password_.begin(), password_.end());
    // Shorter passwords, including an empty one, get zero bytes appended up to eight: "abc" keys
    // as a, b, c and five zero bytes.
    if (key.size() < 8) key.resize(8, 0);
    if (encrypt) {
        AdminChannelCipher::bfEncrypt(key.data(), int(key.size()), input, output, int(size));
    } else {
        AdminChannelCipher::bfDecrypt(key.data(), int(key.size()), input, output, int(size));
    }
    wipe(&key);
}

std::vector<uint8_t> AdminChannel::decrypt(const uint8_t* data, size_t size) const {
    // A null data pointer gives an empty buffer, and crypt returns at once on size zero, so
    // nothing is read.
    std::vector<uint8_t> plain(data ? size : 0);
    crypt(false, data, plain.data(), plain.size());
    return plain;
}

bool AdminChannel::looksLikeDocument(const std::vector<uint8_t>& plain) {
    const auto* begin = reinterpret_cast<const char*>(plain.data());
    // strnlen stops at the first zero byte or at the vector's end, so the search never reads past
    // the buffer; for "<?xml" the length is 5 and the match is found at offset 2.
    const size_t length = plain.empty() ? 0 : strnlen(begin, plain.size());
    for (size_t i = 0; i + 3 <= length; ++i) {
        if (std::memcmp(begin + i, "xml", 3) == 0) return true;
    }
    return false;
}

std::vector<uint8_t> AdminChannel::sealRemoteExec(const RemoteExecRecord& request) const {
    std::vector<uint8_t> plain = request.encode();
    std::vector<uint8_t> sealed(plain.size());
    crypt(true, plain.data(), sealed.data(), plain.size());
    wipe(&plain);
    return sealed;
}

bool AdminChannel::openRemoteExecAnswer(const uint8_t* data, size_t size, RemoteExecRecord* answer,
                                        std::string* why) const {
    std::vector<uint8_t> plain = decrypt(data, size);
    const bool ok = RemoteExecRecord::decode(plain.data(), plain.size(), answer, why);
    wipe(&plain);
    return ok;
}

bool AdminChannel::changePassword(const std::string& newPassword, std::vector<uint8_t>* sealed) {
    // For the four bytes "ab\0c", effective is "ab" and its size is what passwordFits judges.
    const std::string effective(newPassword.c_str(), strnlen(newPassword.c_str(), newPassword.size()));
    if (!passwordFits(effective)) return false;
    // In that example the record is five bytes: a, b, then three zeros, one of them taking the
    // place of 'c'.
    std::vector<uint8_t> plain(newPassword.size() + 1, 0);
    std::memcpy(plain.data(), effective.data(), effective.size());
    sealed->assign(plain.size(), 0);
    crypt(true, plain.data(), sealed->data(), plain.size());
    wipe(&plain);
    // The record was sealed under the old password above; only now is the new one put in force.
    wipe(&password_);
    password_ = effective;
    return true;
}

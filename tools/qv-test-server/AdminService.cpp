#include "AdminService.h"

#include <mbedtls/blowfish.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {
const unsigned char kIv[8] = {0x5c, 0xe2, 0x3a, 0x91, 0xb4, 0x0f, 0x8d, 0x26};

int32_t readInt(const unsigned char* at) {
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

void appendInt(std::vector<unsigned char>* out, size_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(uint32_t(v) >> (8 * i)));
}

void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}
}  // namespace

bool AdminService::takeOption(const std::string& option, const std::string& value) {
    if (option == "--admin-document") {
        documentPath_ = value;
        return true;
    }
    if (option == "--admin-password") {
        password_ = value;
        return true;
    }
    if (option == "--admin-answer") {
        const size_t equals = value.find('=');
        if (equals != std::string::npos) answers_[value.substr(0, equals)] = value.substr(equals + 1);
        return true;
    }
    return false;
}

std::vector<unsigned char> AdminService::crypt(bool encrypt, const unsigned char* data, size_t length) const {
    std::vector<unsigned char> key(password_.begin(), password_.end());
    if (key.size() < 8) key.resize(8, 0);
    std::vector<unsigned char> out(length);
    if (length == 0) return out;
    mbedtls_blowfish_context context;
    mbedtls_blowfish_init(&context);
    mbedtls_blowfish_setkey(&context, key.data(), unsigned(key.size() * 8));
    unsigned char iv[8];
    std::memcpy(iv, kIv, 8);
    size_t offset = 0;
    mbedtls_blowfish_crypt_cfb64(&context, encrypt ? MBEDTLS_BLOWFISH_ENCRYPT : MBEDTLS_BLOWFISH_DECRYPT, length,
                                 &offset, iv, data, out.data());
    mbedtls_blowfish_free(&context);
    return out;
}

const std::vector<unsigned char>& AdminService::sealedDocument() {
    struct stat status {};
    std::string key = password_;
    if (!documentPath_.empty() && ::stat(documentPath_.c_str(), &status) == 0) {
        key += "|" + std::to_string(status.st_size) + "|" + std::to_string(status.st_mtim.tv_sec) + "." +
               std::to_string(status.st_mtim.tv_nsec) + "|" + std::to_string(status.st_ino);
    }
    if (key == sealedFor_ && !sealedFor_.empty()) return sealed_;
    std::ifstream in(documentPath_, std::ios::binary | std::ios::ate);
    std::vector<unsigned char> document(in ? size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(document.data()), std::streamsize(document.size()));
    sealed_ = crypt(true, document.data(), document.size());
    sealedFor_ = key;
    return sealed_;
}

bool AdminService::handle(uint8_t type, const unsigned char* data, size_t length, uint8_t* replyType,
                          std::vector<unsigned char>* reply) {
    *replyType = 0;
    switch (type) {
        case 54:
            *replyType = 55;
            *reply = sealedDocument();
            return true;
        case 56:
            remoteExec(data, length, replyType, reply);
            return true;
        case 69: {
            const std::vector<unsigned char> plain = crypt(false, data, length);
            const size_t end = plain.empty() ? 0 : strnlen(reinterpret_cast<const char*>(plain.data()), plain.size());
            password_.assign(reinterpret_cast<const char*>(plain.data()), end);
            say("ADMIN_PASSWORD changed length=" + std::to_string(end));
            return true;
        }
        default: return false;
    }
}

void AdminService::remoteExec(const unsigned char* data, size_t length, uint8_t* replyType,
                              std::vector<unsigned char>* reply) {
    const std::vector<unsigned char> plain = crypt(false, data, length);
    if (plain.size() < 12) {
        say("REMOTE_EXEC_BAD short");
        return;
    }
    const int32_t l1 = readInt(&plain[0]), l2 = readInt(&plain[4]), l3 = readInt(&plain[8]);
    if (l1 < 0 || l2 < 0 || l3 < 0 || int64_t(l1) + l2 + l3 > int64_t(plain.size() - 12)) {
        say("REMOTE_EXEC_BAD lengths");
        return;
    }
    const char* text = reinterpret_cast<const char*>(&plain[12]);
    const std::string command(text, size_t(l1)), callback(text + l1, size_t(l2)), userData(text + l1 + l2, size_t(l3));
    say("REMOTE_EXEC command=" + command + " callback=" + callback + " data=" + userData);
    auto known = answers_.find(command);
    const std::string result = known == answers_.end() ? command : known->second;
    std::vector<unsigned char> answer;
    appendInt(&answer, result.size());
    appendInt(&answer, callback.size());
    appendInt(&answer, userData.size());
    answer.insert(answer.end(), result.begin(), result.end());
    answer.insert(answer.end(), callback.begin(), callback.end());
    answer.insert(answer.end(), userData.begin(), userData.end());
    *replyType = 57;
    *reply = crypt(true, answer.data(), answer.size());
}

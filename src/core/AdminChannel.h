// AdminChannel: the administration password in force for one server's administration dialog, and
// every record sealed or opened under it: the administration document, remote-execution requests and
// answers, and a change of the password. The key is formed afresh for each record from the password's
// UTF-8 bytes (padded with zero bytes to 8) and wiped after use; the cipher is Blowfish CFB64 with the
// channel's fixed IV, each record from the start (the server's wire format).
// Passwords whose key would pass Blowfish's 56-byte limit are refused: the cipher would silently run
// unkeyed. Pure: no I/O, no events. Owned by the dialog's controller; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/RemoteExecRecord.h"

class AdminChannel {
public:
    static constexpr size_t kMaxPasswordBytes = 56;

    AdminChannel() = default;
    ~AdminChannel();
    AdminChannel(const AdminChannel&) = delete;
    AdminChannel& operator=(const AdminChannel&) = delete;

    // Whether `password` (UTF-8 bytes) can key the cipher.
    static bool passwordFits(const std::string& password);
    // Puts `password` in force; false (the old one kept) when it does not fit.
    bool usePassword(const std::string& password);
    // The password in force (UTF-8 bytes).
    const std::string& password() const { return password_; }

    // Decrypts `size` bytes (the document); the caller wipes the result with wipe() after use.
    std::vector<uint8_t> decrypt(const uint8_t* data, size_t size) const;
    // Whether decrypted document bytes hold "xml" before their first zero byte.
    static bool looksLikeDocument(const std::vector<uint8_t>& plain);
    // Overwrites and empties a buffer that held secrets.
    static void wipe(std::vector<uint8_t>* bytes);
    static void wipe(std::string* text);

    // The encrypted request record.
    std::vector<uint8_t> sealRemoteExec(const RemoteExecRecord& request) const;
    // Decrypts and reads an answer; false with the reason in `*why` when it has no valid reading.
    bool openRemoteExecAnswer(const uint8_t* data, size_t size, RemoteExecRecord* answer, std::string* why) const;

    // The password-change record for `newPassword` (its bytes, those after a zero byte sent as zeros, then
    // one zero byte), sealed under the password in force; then the new password (up to its first zero
    // byte) is in force. False, with nothing sealed and the old password kept, when the new one does not fit.
    bool changePassword(const std::string& newPassword, std::vector<uint8_t>* sealed);

private:
    void crypt(bool encrypt, const uint8_t* input, uint8_t* output, size_t size) const;

    std::string password_;
};

// EncryptedRequest: an encrypted request to a server: a remote execution (67) or a new administration password (71).
// Owns a private copy of its bytes: construction, copying and assign() copy them; the destructor frees
// them. Receivers use the bytes of their own copy. A value record: one thread per copy, no locks.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/object.h>
#include <wx/string.h>

class EncryptedRequest : public wxObject {
public:
    EncryptedRequest() = default;
    // Copies `length` bytes from `data`; a null `data` or a negative `length` gives an empty block.
    EncryptedRequest(const uint8_t* data, int32_t length, int32_t connectionId);


    // Replaces the bytes with a copy of `length` bytes from `data` (empty for null data or a negative length).
    void assign(const uint8_t* data, int32_t length);
    // The bytes (nullptr when empty), valid while this record lives and is not changed.
    const uint8_t* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    // The number of bytes.
    int32_t length() const { return static_cast<int32_t>(bytes_.size()); }

    int32_t connectionId = 0;  // the connection to send it on; only that connection's protocol handler acts

private:
    std::vector<uint8_t> bytes_;
};

// RemoteExecResponse: a server's encrypted answer to a remote execution. EVT_REMOTE_EXEC_RESPONSE.
// Owns a private copy of its bytes: construction, copying and assign() copy them; the destructor frees
// them. Receivers use the bytes of their own copy. A value record: one thread per copy, no locks.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/object.h>
#include <wx/string.h>

class RemoteExecResponse : public wxObject {
public:
    RemoteExecResponse() = default;
    // Copies `length` bytes from `data`; a null `data` or a negative `length` gives an empty block.
    RemoteExecResponse(const uint8_t* data, int32_t length);


    // Replaces the bytes with a copy of `length` bytes from `data` (empty for null data or a negative length).
    void assign(const uint8_t* data, int32_t length);
    // The bytes (nullptr when empty), valid while this record lives and is not changed.
    const uint8_t* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    // The number of bytes.
    int32_t length() const { return static_cast<int32_t>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

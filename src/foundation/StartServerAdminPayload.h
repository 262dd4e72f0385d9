// StartServerAdminPayload: a server's encrypted administration data (dialog layout and script). EVT_START_SERVER_ADMIN.
// Owns a private copy of its bytes: construction, copying and assign() copy them; the destructor frees
// them. Receivers use the bytes of their own copy. A value record: one thread per copy, no locks.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/object.h>
#include <wx/string.h>

class StartServerAdminPayload : public wxObject {
public:
    // The largest document a client takes in: the link leaves a larger one behind unread, and the
    // administration dialog refuses it.
    static constexpr uint32_t maxDocumentBytes = uint32_t(2) << 20;

    StartServerAdminPayload() = default;
    // Copies `size` bytes from `data`; a null `data` or a negative `size` gives an empty block.
    StartServerAdminPayload(const uint8_t* data, int32_t size, int32_t connectionId, const wxString& serverName);


    // Replaces the bytes with a copy of `size` bytes from `data` (empty for null data or a negative size).
    void assign(const uint8_t* data, int32_t size);
    // The bytes (nullptr when empty), valid while this record lives and is not changed.
    const uint8_t* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    // The number of bytes.
    int32_t size() const { return static_cast<int32_t>(bytes_.size()); }

    int32_t connectionId = 0;  // the connection of the server
    wxString serverName;       // the server's name
    // The size the server announced for a document that the link left behind as too large (no bytes then);
    // 0 when the bytes are here.
    uint32_t leftBehindSize = 0;

private:
    std::vector<uint8_t> bytes_;
};

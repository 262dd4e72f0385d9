// IsoTransferExpansion: turns the server's compact isochronous answer (MSG_ISO_TRANSFER_V2_ACK, packets
// packed without gaps) into the expanded form the kernel driver reads (MSG_ISO_TRANSFER_ACK, packet k at
// the start of its slot of slotLength bytes). The received block is grown in place (it may move).
//
// Before anything is changed the layout is checked: packedLength within the data, at most 65535 packets,
// every actualLength within its slotLength, the actualLengths adding up to packedLength, and the expanded
// message within the message size limit. Pure; no I/O; any thread.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "link/Message.h"

class IsoTransferExpansion {
public:
    static constexpr uint32_t headLength = 12;        // packedLength (4) and 8 passed-through bytes
    static constexpr uint32_t descriptorLength = 12;  // slotLength, actualLength, one passed-through word
    static constexpr uint32_t maxPackets = 0xFFFF;

    // Expands `message` (type 76) in place: on success `message` holds the expanded message, type 37 (its
    // block may have moved). On failure returns false, writes the reason to *reason, and `message` is
    // unchanged.
    static bool expand(MessagePtr& message, wxString* reason);
};

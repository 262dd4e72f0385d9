/*
 * Checks whether a message is a successful configuration-descriptor answer, then walks its
 * transferred bytes one descriptor at a time, using each descriptor's first byte as its length,
 * and rewrites UAS interfaces in place. isConfigurationAnswer decides whether to call rewrite, and
 * transferredLength bounds the walk.
 */
#include "link/UasDescriptorRewrite.h"

#include "link/MessageFields.h"

bool UasDescriptorRewrite::isConfigurationAnswer(const MSG_HEADER* message) {
    if (!MessageFields::reaches(message, transferDataAt)) return false;
    const unsigned char* data = Message::data(message);
    const int32_t transferStatus = static_cast<int32_t>(MessageFields::readU32(data + 8));
    return transferStatus >= 0 && data[0] == 0x80 && data[1] == 6 && data[3] == 2;
}

uint32_t UasDescriptorRewrite::transferredLength(const MSG_HEADER* message) {
    if (!MessageFields::reaches(message, transferDataAt)) return 0;
    const int32_t length = static_cast<int32_t>(MessageFields::readU32(Message::data(message) + 12));
    if (length <= 0) return 0;
    // The length is clamped to the bytes the message really holds: a length of 100 with dataLen 80
    // gives 64.
    const uint32_t inside = message->dataLen - transferDataAt;
    return static_cast<uint32_t>(length) < inside ? static_cast<uint32_t>(length) : inside;
}

int UasDescriptorRewrite::rewrite(MSG_HEADER* message) {
    const uint64_t length = transferredLength(message);
    unsigned char* bytes = Message::data(message) + transferDataAt;
    int changed = 0;
    uint64_t at = 0;
    while (at + 1 < length) {
        if (bytes[at + 1] == 4) {  // interface descriptor
            // Bytes at+5 and at+7 must lie inside the transferred bytes, so a cut-off interface
            // descriptor ends the walk.
            if (at + 7 >= length) break;
            if (bytes[at + 5] == 8 && bytes[at + 7] == 0x62) {
                bytes[at + 7] = 0x50;
                ++changed;
            }
        }
        // A bLength of zero would never move the walk forward.
        if (bytes[at] == 0) break;
        at += bytes[at];
    }
    return changed;
}

/*
 * Checks the compact layout, then grows the message and spreads the packed bytes out to their
 * slots. The data is the 12-byte head, then one descriptor per packet, then the packets; the head
 * and descriptors never move.
 */
#include "link/IsoTransferExpansion.h"

#include <cstdlib>
#include <cstring>

#include "link/FrameReader.h"
#include "link/MessageFields.h"

namespace {
struct Layout {
    uint32_t packets = 0;
    uint32_t packedLength = 0;
    uint64_t slotTotal = 0;
};

bool checkLayout(const MSG_HEADER* message, Layout* layout, wxString* reason) {
    const uint32_t dataLen = message->dataLen;
    if (dataLen < IsoTransferExpansion::headLength) {
        *reason = wxString::Format("%u data bytes, at least 12 needed", dataLen);
        return false;
    }
    const unsigned char* data = Message::data(message);
    // Read as signed, so a length of 2^31 or more comes out negative and is refused.
    const int32_t packed = static_cast<int32_t>(MessageFields::readU32(data));
    if (packed < 0 || uint32_t(packed) > dataLen - IsoTransferExpansion::headLength) {
        *reason = wxString::Format("packed length %d outside %u data bytes", packed, dataLen);
        return false;
    }
    // Every byte after the head and the packed data counts as descriptors. E.g. dataLen 60, packed
    // 24: (60-12-24)/12 = 2 packets.
    const uint32_t packets = (dataLen - IsoTransferExpansion::headLength - uint32_t(packed)) /
                             IsoTransferExpansion::descriptorLength;
    if (packets > IsoTransferExpansion::maxPackets) {
        *reason = wxString::Format("%u packets", packets);
        return false;
    }
    uint64_t actualTotal = 0, slotTotal = 0;
    // The sums are 64-bit, so 65535 slot lengths near 2^32 cannot wrap.
    for (uint32_t k = 0; k < packets; ++k) {
        const unsigned char* descriptor =
            data + IsoTransferExpansion::headLength + uint64_t(k) * IsoTransferExpansion::descriptorLength;
        const uint32_t slot = MessageFields::readU32(descriptor), actual = MessageFields::readU32(descriptor + 4);
        if (actual > slot) {
            *reason = wxString::Format("packet %u: actual length %u over slot length %u", k, actual, slot);
            return false;
        }
        actualTotal += actual;
        slotTotal += slot;
    }
    // Tying the descriptor sum to the packed length keeps every packet source read in expand
    // within the old data.
    if (actualTotal != uint32_t(packed)) {
        *reason = wxString::Format("actual lengths add up to %llu, packed length is %d",
                                   static_cast<unsigned long long>(actualTotal), packed);
        return false;
    }
    // E.g. 2 packets with slots 100 and 200: 12 + 24 + 300 = 336 data bytes.
    const uint64_t expanded = IsoTransferExpansion::headLength +
                              uint64_t(packets) * IsoTransferExpansion::descriptorLength + slotTotal;
    // This bound also lets expand narrow the new data length to uint32_t without loss.
    if (Message::headerSize + expanded > FrameReader::maxFrameSize) {
        *reason = wxString::Format("expanded size %llu over the message limit",
                                   static_cast<unsigned long long>(expanded));
        return false;
    }
    layout->packets = packets;
    layout->packedLength = uint32_t(packed);
    layout->slotTotal = slotTotal;
    return true;
}
}  // namespace

bool IsoTransferExpansion::expand(MessagePtr& message, wxString* reason) {
    Layout layout;
    if (!checkLayout(message.get(), &layout, reason)) return false;
    const uint64_t oldTotal = Message::totalSize(message);
    const uint64_t packedAt = headLength + uint64_t(layout.packets) * descriptorLength;
    const uint32_t newDataLen = uint32_t(packedAt + layout.slotTotal);
    const uint64_t newTotal = Message::headerSize + uint64_t(newDataLen);
    if (!Message::resize(message, newDataLen)) {
        *reason = "out of memory";
        return false;
    }
    unsigned char* data = Message::data(message);
    if (newTotal > oldTotal)  // no stale heap bytes reach the driver
        std::memset(reinterpret_cast<unsigned char*>(message.get()) + oldTotal, 0, size_t(newTotal - oldTotal));
    // Move packets n-1 .. 1 to the start of their slots, last first, so nothing is overwritten unmoved.
    uint64_t actualSuffix = 0, slotSuffix = 0;
    // Packet 0 already starts its slot at packedAt, so k stops at 1. Suffix sums give the
    // positions: with actuals 50, 80 and slots 100, 200, packet 1 moves from packedAt+130-80 =
    // packedAt+50 to packedAt+300-200 = packedAt+100.
    for (uint32_t k = layout.packets; k-- > 1;) {
        const unsigned char* descriptor = data + headLength + uint64_t(k) * descriptorLength;
        const uint32_t slot = MessageFields::readU32(descriptor), actual = MessageFields::readU32(descriptor + 4);
        actualSuffix += actual;
        slotSuffix += slot;
        // Each slot holds its packet, so a destination never comes before its source, and it lands
        // only on later packets that have already moved.
        std::memmove(data + packedAt + layout.slotTotal - slotSuffix,
                     data + packedAt + layout.packedLength - actualSuffix, actual);
    }
    message->type = MSG_ISO_TRANSFER_ACK;
    message->dataLen = newDataLen;
    return true;
}

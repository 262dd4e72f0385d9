/*
 * Reads the bind acknowledgement's data at fixed offsets, and every read is guarded by
 * MessageFields::reaches. The disk test walks the USB descriptor chain from the device descriptor
 * to the first configuration descriptor, then to the first interface descriptor after it.
 */
#include "driver/BindAckReader.h"

#include "link/MessageFields.h"

namespace {

constexpr uint8_t deviceDescriptorLength = 18;
constexpr uint8_t configurationType = 2;
constexpr uint8_t interfaceType = 4;
constexpr uint8_t massStorageClass = 8;

// Offset of the first descriptor of `type` at or after `from`, walking by length bytes; 0 when none.
size_t findDescriptor(const unsigned char* descriptors, size_t length, size_t from, uint8_t type, uint8_t minLength) {
    size_t at = from;
    while (at + 2 <= length) {
        const uint8_t descriptorLength = descriptors[at];
        // A length under 2 would not move the walk forward (at 0 it would loop forever). A
        // descriptor that runs past the end stops the walk as well.
        if (descriptorLength < 2 || at + descriptorLength > length) return 0;
        // Only the first descriptor of the type counts. If that one is shorter than minLength, the
        // search fails instead of going on. Returning 0 means "none" because callers always start
        // past the device descriptor.
        if (descriptors[at + 1] == type) return descriptorLength >= minLength ? at : 0;
        at += descriptorLength;
    }
    return 0;
}

}  // namespace

uint8_t BindAckReader::deviceSpeed(const MSG_HEADER* message) {
    return MessageFields::reaches(message, speedOffset + 1) ? Message::data(message)[speedOffset] : 0;
}

wxString BindAckReader::productName(const MSG_HEADER* message) {
    if (!MessageFields::reaches(message, productNameOffset + 1)) return wxString();
    return MessageFields::readFixedText(Message::data(message) + productNameOffset,
                                        message->dataLen - productNameOffset);
}

bool BindAckReader::describesUsbDisk(const MSG_HEADER* message) {
    if (!MessageFields::reaches(message, deviceDescriptorOffset + 1)) return false;
    // The descriptors are taken to end where the product name starts, or at dataLen if the data is
    // shorter. reaches above keeps end - deviceDescriptorOffset at 1 or more.
    uint32_t end = message->dataLen < productNameOffset ? message->dataLen : productNameOffset;
    return isUSBDisk(Message::data(message) + deviceDescriptorOffset, end - deviceDescriptorOffset);
}

bool BindAckReader::isUSBDisk(const unsigned char* d, size_t length) {
    if (length < deviceDescriptorLength || d[0] < deviceDescriptorLength || d[0] > length) return false;
    // In a USB device descriptor, bytes 4 to 6 are the device class, subclass and protocol, and
    // byte 17 is the number of configurations. The test needs all three class bytes at 0 and
    // exactly one configuration.
    if (d[4] != 0 || d[5] != 0 || d[6] != 0 || d[17] != 1) return false;
    const size_t config = findDescriptor(d, length, d[0], configurationType, 9);
    // Byte 4 of a configuration descriptor is its interface count, and exactly one interface is
    // required.
    if (config == 0 || d[config + 4] != 1) return false;
    // The search starts after the configuration descriptor's own length, so any other descriptors
    // before the interface are stepped over. Byte 5 of the interface descriptor is its class.
    const size_t interface = findDescriptor(d, length, config + d[config], interfaceType, 9);
    return interface != 0 && d[interface + 5] == massStorageClass;
}

// BindAckMessages: server bind answers (MSG_DEVICE_BIND_ACK) as the driver bridge's tests need them.
#pragma once

#include <cstring>

#include "driver/BindAckReader.h"
#include "link/Message.h"

namespace testsupport {

// A bind answer for a device: bound, the speed, a device and configuration descriptor set (one interface of
// `interfaceClass`: 8 is a USB disk) and, when given, the product name at its offset.
inline MessagePtr bindAck(uint32_t address, uint8_t speed, uint8_t interfaceClass = 3, const char* product = nullptr) {
    const unsigned char desc[] = {18, 1, 0, 2, 0, 0, 0, 64, 1, 2, 3, 4, 0, 1, 1, 2, 3, 1,
                                  9,  2, 25, 0, 1, 1, 0, 0x80, 50,
                                  9,  4, 0, 0, 1, interfaceClass, 6, 80, 0,
                                  7,  5, 0x81, 2, 0, 2, 0};
    const uint32_t dataLen = product ? BindAckReader::productNameOffset + 64 : uint32_t(5 + sizeof desc);
    MessagePtr m = Message::allocate(MSG_DEVICE_BIND_ACK, dataLen);
    m->address = address;
    unsigned char* data = Message::data(m);
    data[0] = 1;
    data[4] = speed;
    memcpy(data + 5, desc, sizeof desc);
    if (product) strcpy(reinterpret_cast<char*>(data + BindAckReader::productNameOffset), product);
    return m;
}

}  // namespace testsupport

// libFuzzer target: arbitrary bytes through the frame reader, and every message it yields (and the input
// itself taken as one message) through the message readers of each layout.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/DeviceInfoRecord.h"
#include "link/FrameReader.h"
#include "link/ServerConfigRecord.h"
#include "link/ServerLoginAck.h"

namespace {
// Runs every reader over `message` (33 + dataLen bytes, owned by the caller), retyping it for each.
void readAllLayouts(MSG_HEADER* message) {
    ServerLoginAck ack;
    DeviceInfoRecord device;
    ServerConfigRecord config;
    const uint8_t original = message->type;
    message->type = MSG_SERVER_LOGIN_ACK;
    ServerLoginAck::parse(message, &ack);
    message->type = MSG_DEVICE_INFO;
    DeviceInfoRecord::parse(message, &device);
    message->type = MSG_SERVER_CONFIG_CHANGE;
    ServerConfigRecord::parse(message, &config);
    message->type = original;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FrameReader reader;
    size_t offset = 0;
    while (offset < size) {
        size_t consumed = 0;
        FrameStatus status;
        MSG_HEADER* message = reader.parseFrame(data + offset, size - offset, &consumed, &status);
        if (!message) break;
        readAllLayouts(message);
        Message::release(message);
        offset += consumed;
    }
    if (size >= Message::headerSize) {
        MSG_HEADER* direct = Message::allocate(0, uint32_t(size - Message::headerSize));
        std::memcpy(direct, data, size);
        direct->dataLen = uint32_t(size - Message::headerSize);
        readAllLayouts(direct);
        Message::release(direct);
    }
    return 0;
}

/*
 * Reads a server-config message into a local record and copies it to the caller only after the
 * type and length checks pass, so a rejected message leaves the output as it was.
 */
#include "link/ServerConfigRecord.h"

#include <cstring>

#include "link/MessageFields.h"

bool ServerConfigRecord::parse(const MSG_HEADER* message, ServerConfigRecord* out) {
    if (message->type != MSG_SERVER_CONFIG_CHANGE || !MessageFields::reaches(message, fixedLength)) return false;
    const unsigned char* data = Message::data(message);
    ServerConfigRecord record;
    record.serverName = MessageFields::readFixedText(data, 128);
    record.serverSerial = MessageFields::readFixedText(data + 128, 37);
    // Each optional group is read only when dataLen reaches its last byte: 187 covers the bytes at
    // 169 to 186.
    if (MessageFields::reaches(message, 187)) {
        record.nexlumeAvailable = data[169] != 0;
        record.nexlumeEnabled = data[170] != 0;
        std::memcpy(record.nexlumeId, data + 171, 16);
    }
    // Needs 192 for the pin at 187 to 190 and the authorization byte at 191.
    if (MessageFields::reaches(message, 192)) {
        std::memcpy(record.nexlumePin, data + 187, 4);
        record.nexlumeAuthorized = static_cast<int8_t>(data[191]);
    }
    *out = record;
    return true;
}

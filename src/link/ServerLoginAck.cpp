/*
 * Reads a login acknowledgement into a local record, fills each optional field only when its flag
 * shows that dataLen covers it, and copies the whole record out at the end, so a rejected message
 * leaves the output as it was.
 */
#include "link/ServerLoginAck.h"

#include <cstring>

#include "link/MessageFields.h"

bool ServerLoginAck::parse(const MSG_HEADER* message, ServerLoginAck* out) {
    if (message->type != MSG_SERVER_LOGIN_ACK || !MessageFields::reaches(message, fixedLength)) return false;
    const unsigned char* data = Message::data(message);
    ServerLoginAck ack;
    ack.protocolVersion = data[0];
    ack.serverName = MessageFields::readFixedText(data + 1, 128);
    ack.serverSerial = MessageFields::readFixedText(data + 129, 37);
    std::memcpy(ack.uuid, data + 168, 16);
    ack.serverMajor = data[184];
    ack.serverMinor = data[185];
    ack.serverRevision = data[186];
    // Each assignment inside a condition both records whether the field is present and gates its
    // read; a threshold is the offset just past the field's last byte, so 444 = 188 + 256 for the
    // host name.
    if ((ack.hasRemoteAdmin = MessageFields::reaches(message, 188))) ack.remoteAdmin = data[187] == 1;
    if ((ack.hasHostname = MessageFields::reaches(message, 444))) ack.hostname = MessageFields::readFixedText(data + 188, 256);
    if ((ack.hasInterfaceName = MessageFields::reaches(message, 700)))
        ack.interfaceName = MessageFields::readFixedText(data + 444, 256);
    if ((ack.hasNexlume = MessageFields::reaches(message, 718))) {
        ack.nexlumeAvailable = data[700] != 0;
        ack.nexlumeEnabled = data[701] != 0;
        std::memcpy(ack.nexlumeId, data + 702, 16);
    }
    if ((ack.hasNexlumePin = MessageFields::reaches(message, 723))) {
        std::memcpy(ack.nexlumePin, data + 718, 4);
        ack.nexlumeAuthorized = static_cast<int8_t>(data[722]);
    }
    // A 723-byte message leaves hasUasSupported false, and uasSupported keeps its default of
    // false.
    if ((ack.hasUasSupported = MessageFields::reaches(message, 724))) ack.uasSupported = data[723] != 0;
    *out = ack;
    return true;
}

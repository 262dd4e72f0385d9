/*
 * Reads a device-info record out of a message's data at fixed byte offsets into a local record.
 * That record is copied to the caller only after every field the length allows has been read.
 */
#include "link/DeviceInfoRecord.h"

#include <cstring>

#include "link/MessageFields.h"

bool DeviceInfoRecord::parse(const MSG_HEADER* message, DeviceInfoRecord* out) {
    if (message->type != MSG_DEVICE_INFO || !MessageFields::reaches(message, fixedLength)) return false;
    const unsigned char* data = Message::data(message);
    DeviceInfoRecord record;
    record.idVendor = MessageFields::readU16(data);
    record.idProduct = MessageFields::readU16(data + 2);
    // Each text field has a fixed width: vendor spans 4 to 67 and product spans 68 to 131, so the
    // address starts at 132.
    record.vendor = MessageFields::readFixedText(data + 4, 64);
    record.product = MessageFields::readFixedText(data + 68, 64);
    record.address = MessageFields::readU32(data + 132);
    record.deviceFlags = data[136];
    std::memcpy(record.boundConnectionUUID, data + 137, 16);
    std::memcpy(record.boundConnectionIp, data + 153, 4);
    record.nickname = MessageFields::readFixedText(data + 157, 64);
    record.numConfigurations = data[221];
    record.numInterfacesInFirstConfiguration = data[222];
    record.firstInterfaceClass = data[223];
    record.firstInterfaceSubClass = data[224];
    record.firstInterfaceProtocol = data[225];
    // Each optional field's threshold is its end offset; clientId spans 226 to 289, so the data
    // must reach 290. The thresholds rise in order, so a shorter record simply stops earlier and
    // leaves the later fields at their defaults.
    if (MessageFields::reaches(message, 290)) record.clientId = MessageFields::readFixedText(data + 226, 64);
    if (MessageFields::reaches(message, 306)) std::memcpy(record.boundConnectionIp6, data + 290, 16);
    if (MessageFields::reaches(message, 434)) record.deviceSerial = MessageFields::readFixedText(data + 306, 128);
    if (MessageFields::reaches(message, 498))
        record.boundClientHostname = MessageFields::readFixedText(data + 434, 64);
    if (MessageFields::reaches(message, 499)) record.hideClientInfo = data[498] != 0;
    *out = record;
    return true;
}

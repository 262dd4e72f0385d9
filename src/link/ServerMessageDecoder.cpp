/*
 * Maps raw server answers onto bus events; each function checks the message's length first and
 * writes its output only after every read succeeded. Record-shaped messages go through the
 * DeviceInfoRecord and ServerConfigRecord parsers and are then copied field by field into the
 * event, with connection details from the caller. Scalar answers and texts are read directly at
 * data 0 or at a fixed offset. The two remaining helpers only map result codes and format a
 * notice's text.
 */
#include "link/ServerMessageDecoder.h"

#include <algorithm>
#include <cstring>

#include "foundation/DeviceEvent.h"
#include "foundation/ServerConfigChangedEvent.h"
#include "foundation/StateBits.h"
#include "link/DeviceInfoRecord.h"
#include "link/MessageFields.h"
#include "link/ServerConfigRecord.h"

bool ServerMessageDecoder::decodeDeviceInfo(const MSG_HEADER* message, const PeerIdentity& peer, DeviceEvent* out) {
    DeviceInfoRecord record;
    if (!DeviceInfoRecord::parse(message, &record)) return false;
    DeviceEvent event;
    event.vendor = record.vendor;
    event.product = record.product;
    event.idVendor = record.idVendor;
    event.idProduct = record.idProduct;
    event.address = record.address;
    // Only the state bits of deviceFlags reach the event; the other bits of the flags are masked
    // off.
    event.state = record.deviceFlags & DeviceStateBits::stateMask;
    // Fixed-size arrays are copied element by element, so each of the event's arrays must be at
    // least as long as the record's.
    std::copy(std::begin(record.boundConnectionUUID), std::end(record.boundConnectionUUID),
              event.boundConnectionUUID.begin());
    std::copy(std::begin(record.boundConnectionIp), std::end(record.boundConnectionIp), event.boundConnectionIp.begin());
    event.nickname = record.nickname;
    event.numConfigurations = record.numConfigurations;
    event.numInterfacesInFirstConfiguration = record.numInterfacesInFirstConfiguration;
    event.firstInterfaceClass = record.firstInterfaceClass;
    event.firstInterfaceSubClass = record.firstInterfaceSubClass;
    event.firstInterfaceProtocol = record.firstInterfaceProtocol;
    event.clientId = record.clientId;
    std::copy(std::begin(record.boundConnectionIp6), std::end(record.boundConnectionIp6),
              event.boundConnectionIp6.begin());
    event.deviceSerial = record.deviceSerial;
    event.boundClientHostname = record.boundClientHostname;
    event.hideClientInfo = record.hideClientInfo;
    // Connection fields come from peer, not from the message, so a device record is tagged with
    // whichever connection received it.
    event.connectionId = peer.connectionId;
    event.serverSerial = peer.serverSerial;
    event.serverName = peer.serverName;
    event.serverInterfaceName = peer.serverInterfaceName;
    event.connectionUUID = peer.uuid;
    *out = event;
    return true;
}

bool ServerMessageDecoder::decodeServerConfig(const MSG_HEADER* message, uint16_t connectionId,
                                              ServerConfigChangedEvent* out) {
    ServerConfigRecord record;
    // parse rejects other types and data under 169 bytes; out is then left as it was.
    if (!ServerConfigRecord::parse(message, &record)) return false;
    *out = ServerConfigChangedEvent(connectionId, record.serverName, record.serverSerial, record.nexlumeAvailable,
                                    record.nexlumeEnabled, record.nexlumeId, record.nexlumePin,
                                    record.nexlumeAuthorized);
    return true;
}

bool ServerMessageDecoder::readResult(const MSG_HEADER* message, int32_t* out) {
    // Needs 4 bytes; readU32 yields an unsigned value and the cast restores the server's negative
    // codes, such as -6.
    if (!MessageFields::reaches(message, resultLength)) return false;
    *out = static_cast<int32_t>(MessageFields::readU32(Message::data(message)));
    return true;
}

bool ServerMessageDecoder::readTimeInUse(const MSG_HEADER* message, int64_t* out) {
    // Needs 8 bytes at data 0; the unsigned read is cast to signed 64 bits.
    if (!MessageFields::reaches(message, timeInUseLength)) return false;
    *out = static_cast<int64_t>(MessageFields::readU64(Message::data(message)));
    return true;
}

bool ServerMessageDecoder::readText(const MSG_HEADER* message, wxString* out) {
    // One byte suffices; readFixedText bounds the text by dataLen, so data without a NUL is read
    // whole.
    if (!MessageFields::reaches(message, textLength)) return false;
    *out = MessageFields::readFixedText(Message::data(message), message->dataLen);
    return true;
}

bool ServerMessageDecoder::readTextUtf8(const MSG_HEADER* message, std::string* out) {
    if (!MessageFields::reaches(message, textLength)) return false;
    const unsigned char* data = Message::data(message);
    // For data "ab\0c" with dataLen 4, the NUL is at 2, so length is 2; with no NUL, all 4 bytes
    // are used.
    const void* nul = std::memchr(data, 0, message->dataLen);
    const size_t length = nul ? size_t(static_cast<const unsigned char*>(nul) - data) : size_t(message->dataLen);
    *out = MessageFields::utf8FromBytes(data, length);
    return true;
}

bool ServerMessageDecoder::readClientMessageText(const MSG_HEADER* message, wxString* out) {
    // reaches(33) guarantees that dataLen - 32 is at least 1; for example, dataLen 40 leaves 8
    // bytes of text after the two 16-byte ids.
    if (!MessageFields::reaches(message, clientMessageLength)) return false;
    *out = MessageFields::readFixedText(Message::data(message) + clientMessageTextAt,
                                        message->dataLen - clientMessageTextAt);
    return true;
}

int32_t ServerMessageDecoder::mapBindResult(int32_t bindResult) {
    // For example, -3 or 0 falls to the default and becomes BIND_RESULT_NOT_AUTHORIZED; the bind
    // handler deals with -6 before it calls this.
    switch (bindResult) {
        case 1: return BIND_RESULT_SUCCESS;
        case -1: return BIND_RESULT_ERROR;
        case -7: return BIND_RESULT_PASSWORD_REQUIRED;
        case -8: return BIND_RESULT_WRONG_PASSWORD;
        default: return BIND_RESULT_NOT_AUTHORIZED;
    }
}

wxString ServerMessageDecoder::serverNoticeText(const wxString& translated, const wxString& host, int port) {
    // The translated text comes first, then host and port in parentheses; port 7575, for example,
    // ends the text with ":7575)".
    return wxString::Format("%s (%s:%d)", translated, host, port);
}

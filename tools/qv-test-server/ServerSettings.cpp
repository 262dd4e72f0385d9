/*
 * Keeps the test server's settings and applies a client's settings requests to them. takeOption
 * fills the fields from command-line pairs before any session. handle decodes each request by type
 * and updates the name, the Nexlume switch, the reverse client list or the ignore list. It also
 * fills the event line, and for renames, switches and list queries it fills a reply whose data
 * comes from configRecord or from a list joined into zero-terminated text. addedReverseClient is
 * cleared at the start of every handle call, so it only names a client added by the request just
 * handled. configRecord and writeLoginFields lay out the same Nexlume fields at fixed byte offsets
 * in two different records.
 */
#include "ServerSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/Base58.h"

namespace {
const uint8_t kRename = 40, kConfigChange = 41, kIgnore = 61, kAddReverse = 62, kRemoveReverse = 63,
              kListReverse = 64, kListReverseAck = 65, kToggleNexlume = 75, kListIgnored = 78, kListIgnoredAck = 79,
              kUnignore = 80;

// Reads at most `length` bytes and stops at the first zero byte, so text may arrive with or
// without a terminator; bytes 'a','b',0,'c' with length 4 give "ab".
std::string text(const unsigned char* data, size_t length) {
    const auto* chars = reinterpret_cast<const char*>(data);
    return std::string(chars, strnlen(chars, length));
}

// Joins with commas and no spaces, and an empty list gives an empty string; {"a:1","b:2"} gives
// "a:1,b:2".
std::string joined(const std::vector<std::string>& entries) {
    std::string list;
    for (const std::string& entry : entries) list += (list.empty() ? "" : ",") + entry;
    return list;
}

// Adds one terminating zero byte, so even an empty list answers with one byte of data.
std::vector<unsigned char> textData(const std::string& value) {
    std::vector<unsigned char> data(value.begin(), value.end());
    data.push_back(0);
    return data;
}

// Removes only the first equal entry; an entry that is not in the list is no error.
void erase(std::vector<std::string>* entries, const std::string& entry) {
    auto at = std::find(entries->begin(), entries->end(), entry);
    if (at != entries->end()) entries->erase(at);
}
}  // namespace

// Returns false for an unknown option so the caller can try it elsewhere; the two Base58 options
// return the decode's success instead. atoi turns a non-number into 0, so "--nexlume-enabled abc"
// switches it off, and the status keeps only the low byte, so 300 gives 44.
bool ServerSettings::takeOption(const std::string& arg, const std::string& value) {
    if (arg == "--nexlume-available") nexlumeAvailable = std::atoi(value.c_str()) != 0;
    else if (arg == "--nexlume-enabled") nexlumeEnabled = std::atoi(value.c_str()) != 0;
    else if (arg == "--nexlume-status") nexlumeStatus = int8_t(std::atoi(value.c_str()));
    else if (arg == "--nexlume-id") return Base58::decode(value, nexlumeId, 16);
    else if (arg == "--nexlume-pin") return Base58::decode(value, nexlumePin, 4);
    else if (arg == "--reverse-client") reverseClients.push_back(value);
    else if (arg == "--ignored") ignored.push_back(value);
    else return false;
    return true;
}

// Builds a zero-filled 192-byte record: the name takes at most bytes 0-126, so byte 127 stays
// zero, and the serial takes up to 36 bytes from 128. The two flags sit at 169 and 170, the id at
// 171-186, the PIN at 187-190 and the status at 191.
std::vector<unsigned char> ServerSettings::configRecord() const {
    std::vector<unsigned char> data(192, 0);
    std::memcpy(data.data(), name.data(), std::min<size_t>(name.size(), 127));
    std::memcpy(data.data() + 128, serial.data(), std::min<size_t>(serial.size(), 36));
    data[169] = nexlumeAvailable ? 1 : 0;
    data[170] = nexlumeEnabled ? 1 : 0;
    std::memcpy(data.data() + 171, nexlumeId, 16);
    std::memcpy(data.data() + 187, nexlumePin, 4);
    data[191] = uint8_t(nexlumeStatus);
    return data;
}

// The caller must pass at least 723 data bytes; the five fields are the same as in configRecord,
// only at offsets 700 to 722.
void ServerSettings::writeLoginFields(unsigned char* data) const {
    data[700] = nexlumeAvailable ? 1 : 0;
    data[701] = nexlumeEnabled ? 1 : 0;
    std::memcpy(data + 702, nexlumeId, 16);
    std::memcpy(data + 718, nexlumePin, 4);
    data[722] = uint8_t(nexlumeStatus);
}

bool ServerSettings::handle(uint8_t type, const unsigned char* data, size_t length, std::string* line,
                            ServerReply* reply) {
    *reply = ServerReply();
    // Cleared before the switch, so a request that adds no client never leaves an earlier client
    // here for the caller to act on.
    addedReverseClient.clear();
    switch (type) {
        case kRename:
            name = text(data, length);
            *line = "RENAME name=" + name;
            *reply = {kConfigChange, configRecord()};
            return true;
        case kToggleNexlume:
            // An empty payload counts as off.
            nexlumeEnabled = length >= 1 && data[0] != 0;
            *line = std::string("NEXLUME_SWITCH on=") + (nexlumeEnabled ? "1" : "0");
            *reply = {kConfigChange, configRecord()};
            return true;
        case kAddReverse:
        case kRemoveReverse: {
            const std::string client = text(data, length);
            // Erasing before appending means a re-added client moves to the end of the list and
            // never appears twice.
            if (type == kAddReverse) {
                erase(&reverseClients, client);
                reverseClients.push_back(client);
                addedReverseClient = client;
            } else {
                erase(&reverseClients, client);
            }
            *line = (type == kAddReverse ? "REVERSE_ADD client=" : "REVERSE_REMOVE client=") + client;
            return true;
        }
        case kListReverse:
            *line = "REVERSE_LIST list=" + joined(reverseClients);
            *reply = {kListReverseAck, textData(joined(reverseClients))};
            return true;
        case kIgnore: {
            // The payload is the vendor and product ids as 16-bit little-endian values, then a
            // flag byte, then optional serial text; fewer than five bytes makes handle return
            // false.
            if (length < 5) return false;
            char ids[16];
            // Bytes 0x34,0x12,0x78,0x56 give "1234/5678"; the nine characters and the terminator
            // fit in ids.
            std::snprintf(ids, sizeof ids, "%04x/%04x", unsigned(data[0] | data[1] << 8),
                          unsigned(data[2] | data[3] << 8));
            std::string entry = ids;
            // The serial is appended only when the flag byte is nonzero and bytes follow it; flag
            // 1 followed by "SN1" gives "1234/5678/SN1".
            if (data[4] && length > 5) entry += "/" + text(data + 5, length - 5);
            erase(&ignored, entry);
            ignored.push_back(entry);
            *line = "IGNORE entry=" + entry;
            return true;
        }
        case kUnignore: {
            // Matches the stored text exactly, so the client must send the same vid/pid[/serial]
            // form that IGNORE stored.
            const std::string entry = text(data, length);
            erase(&ignored, entry);
            *line = "UNIGNORE entry=" + entry;
            return true;
        }
        case kListIgnored:
            *line = "IGNORE_LIST list=" + joined(ignored);
            *reply = {kListIgnoredAck, textData(joined(ignored))};
            return true;
        default:
            return false;
    }
}

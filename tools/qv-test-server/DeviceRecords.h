// DeviceRecords: the devices the test server shares, as the command line gives them, and the wire forms
// that carry them: the device record (type 16) and the accepted bind answer (type 39).
//   --device vid:pid:address:vendor:product (hex ids; repeatable), --devices FILE (one such line each; lines
//   starting with # are skipped), --device-ext key=value,... (repeatable; keys address, vid, pid (hex),
//   vendor, product, state (the flags byte; default 1, 3 when bound), nickname, serial, configs, interfaces,
//   class, subclass, protocol, clientId, clientHost, hide, speed (the bind answer's speed byte; when given
//   the answer also carries the product name at its data offset 65558), len (record data length, 226..499)).
// Pure data; no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Wire.h"

struct Device {
    uint16_t vid = 0, pid = 0;
    uint32_t address = 0;
    std::string vendor, product;
    bool bound = false;
    // --device-ext fields
    int flags = -1;  // -1: 1, or 3 while bound
    std::string nickname, serial, clientId, clientHost;
    uint8_t configs = 0, interfaces = 0, cls = 0, subclass = 0, protocol = 0;
    bool hide = false;
    uint32_t recordLen = 499;
    int speed = -1;  // -1: high speed (2) in a short bind answer without the product name
    // answers
    std::vector<int32_t> bindResults{1};  // answers in turn; the last one repeats
    size_t bindAnswers = 0;
    int32_t unbindResult = 0;
    bool hasUnbindResult = false;
    std::string passwordHex;  // empty: no password
    int passwordState = 0;    // 0 none sent, 1 right, 2 wrong
};

// True when the device is shown in use by another client (state bit 2, not bound in this session).
bool heldByOther(const Device& d);
// "vid:pid:address:vendor:product"; false when it has not five parts.
bool parseDevice(const std::string& spec, Device* d);
// "key=value,key=value"; unknown keys make the argument invalid.
bool parseDeviceExt(const std::string& spec, Device* d);
// "address:value" for the per-device answer options.
bool parseAddressValue(const std::string& spec, uint32_t* address, std::string* value);
// "r1,r2,..." (at least one answer).
std::vector<int32_t> parseResults(const std::string& text);
// The device of `address` among `devices`; nullptr when none.
Device* findDevice(std::vector<Device>& devices, uint32_t address);

// The device's record (type 16), `recordLen` data bytes.
Bytes recordOf(const Device& d);
// The accepted bind answer (type 39) for `address`: result 1 with the device's descriptors and speed, or
// result 0 (4 data bytes) when no such device is shared.
Bytes bindAcceptOf(const Device* d, uint32_t address);

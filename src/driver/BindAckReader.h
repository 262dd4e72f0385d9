// BindAckReader: bounded reads of a server's MSG_DEVICE_BIND_ACK as the bridge needs them: the device
// speed, the product name and whether the descriptors describe a USB disk. Every read stays inside the
// message's dataLen; a field that the message does not reach reads as 0 / empty / false.
// Stateless; safe from any thread. Does no I/O.
#pragma once

#include <cstddef>
#include <cstdint>

#include <wx/string.h>

#include "link/Message.h"

class BindAckReader {
public:
    static constexpr uint32_t speedOffset = 4;
    static constexpr uint32_t deviceDescriptorOffset = 5;
    static constexpr uint32_t productNameOffset = 65558;
    static constexpr uint8_t superSpeed = 3;

    // deviceSpeed (data byte 4); 0 when absent.
    static uint8_t deviceSpeed(const MSG_HEADER* message);
    // The NUL-terminated product name at 65558, cut at the message's end; empty when absent.
    static wxString productName(const MSG_HEADER* message);
    // True for a single-configuration, single-interface mass-storage device (class 0/0/0, interface class 8).
    static bool describesUsbDisk(const MSG_HEADER* message);
    // The same test on `length` bytes that start with the device descriptor. A descriptor of length 0 or
    // one that runs past `length` ends the walk: the set is then not a disk.
    static bool isUSBDisk(const unsigned char* descriptors, size_t length);
};

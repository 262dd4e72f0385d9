// UasDescriptorRewrite: presents a mass-storage device's USB Attached SCSI interfaces as Bulk-Only to the
// kernel driver when the server cannot carry UAS. Works in place on a MSG_CTRL_TRANSFER_ACK.
//
// The walk reads and writes only inside the message: the transferred bytes are taken as
// min(transferLength, dataLen - 16), a negative transferLength as none. Pure; no I/O; any thread.
#pragma once

#include <cstdint>

#include "link/Message.h"

class UasDescriptorRewrite {
public:
    static constexpr uint32_t transferDataAt = 16;  // setup packet (8), status (4), length (4)

    // True for a successful GET_DESCRIPTOR (configuration) answer: dataLen reaches the transferred bytes,
    // transferStatus >= 0, bmRequestType 0x80, bRequest 6, descriptor type 2 in the high byte of wValue.
    static bool isConfigurationAnswer(const MSG_HEADER* message);
    // Number of transferred bytes that lie inside the message.
    static uint32_t transferredLength(const MSG_HEADER* message);
    // Sets bInterfaceProtocol 0x62 (UAS) of every mass-storage (class 8) interface descriptor to 0x50
    // (Bulk-Only). An interface descriptor that starts within the last 7 bytes, or a bLength of 0, ends the
    // walk. Returns the number of descriptors changed.
    static int rewrite(MSG_HEADER* message);
};

/*
 * Gives the largest dataLen accepted for a message type, given what the link knows about the
 * message. It checks owed answers first, then device answers, then a per-type table whose default
 * is fixedLayout.
 */
#include "link/MessageSizeLimits.h"

#include "link/Message.h"
#include "link/OwedAnswers.h"

bool MessageSizeLimits::isDeviceAnswer(uint8_t type) {
    switch (type) {
        case MSG_CTRL_TRANSFER_ACK:
        case MSG_DRIVER_REPLY_19:
        case MSG_DRIVER_REPLY_21:
        case MSG_RESET_PORT_ACK:
        case MSG_CLEAR_HALT_ACK:
        case MSG_RESET_EP_ACK:
        case MSG_ABORT_EP_ACK:
        case MSG_DRIVER_REPLY_32:
        case MSG_DRIVER_REPLY_34:
        case MSG_ISO_TRANSFER_ACK:
        case MSG_DRIVER_REPLY_60:
        case MSG_DRIVER_REPLY_71:
        case MSG_DRIVER_REPLY_73:
        case MSG_ISO_TRANSFER_V2_ACK:
            return true;
        default:
            return false;
    }
}

uint32_t MessageSizeLimits::maxDataLen(uint8_t type, bool boundDevice) {
    // A bound device's answer may reach 52428767 bytes; any other device's answer only 65503.
    if (isDeviceAnswer(type)) return boundDevice ? deviceAnswer : unboundDeviceAnswer;
    switch (type) {
        case MSG_DEVICE_BIND_ACK:
            return bindAnswer;
        case MSG_SERVER_ADMIN_REQUEST_ACK:
        case MSG_REMOTE_EXEC_RESPONSE:
            return adminChannel;
        case MSG_LIST_REVERSE_CLIENTS_ACK:
        case MSG_LIST_IGNORED_DEVICES_ACK:
            return list;
        case MSG_CLIENT_MESSAGE:
        case MSG_SERVER_MESSAGE:
            return text;
        default:
            return fixedLayout;
    }
}

uint32_t MessageSizeLimits::admittedDataLen(uint8_t type, const Standing& standing) {
    // Types that OwedAnswers::isOwed accepts get their full size only when a request is
    // outstanding, and 4096 otherwise. boundDevice is passed as false because it counts only for
    // device answers.
    if (OwedAnswers::isOwed(type)) return standing.answerOwed ? maxDataLen(type, false) : unaskedAnswer;
    return maxDataLen(type, standing.boundDevice);
}

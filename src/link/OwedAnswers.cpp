#include "link/OwedAnswers.h"

#include "link/Message.h"

int OwedAnswers::slotOf(uint8_t answerType) {
    switch (answerType) {
        case MSG_SERVER_ADMIN_REQUEST_ACK: return 0;
        case MSG_REMOTE_EXEC_RESPONSE: return 1;
        case MSG_LIST_REVERSE_CLIENTS_ACK: return 2;
        case MSG_LIST_IGNORED_DEVICES_ACK: return 3;
        default: return -1;
    }
}

int OwedAnswers::slotOfRequest(uint8_t requestType) {
    switch (requestType) {
        case MSG_SERVER_ADMIN_REQUEST: return 0;
        case MSG_REMOTE_EXEC_REQUEST: return 1;
        case MSG_LIST_REVERSE_CLIENTS: return 2;
        case MSG_LIST_IGNORED_DEVICES: return 3;
        default: return -1;
    }
}

void OwedAnswers::asked(uint8_t type) {
    const int slot = slotOfRequest(type);
    if (slot >= 0) owed_[size_t(slot)].fetch_add(1);
}

bool OwedAnswers::answered(uint8_t answerType) {
    const int slot = slotOf(answerType);
    if (slot < 0) return false;
    std::atomic<uint32_t>& owed = owed_[size_t(slot)];
    uint32_t count = owed.load();
    while (count > 0 && !owed.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0;
}

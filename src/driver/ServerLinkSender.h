// ServerLinkSender: a LinkSender that looks its connection up in a DriverServerLink at each message, for
// server links that have no sender of their own (test links). It never reports itself gone: a message to a
// connection the link does not know is refused (Gone) one by one.
//
// Ownership: the server link is not owned and must outlive the sender.
// Threading: as the server link's calls (any thread).
#pragma once

#include "link/LinkSender.h"

class DriverServerLink;

class ServerLinkSender : public LinkSender {
public:
    ServerLinkSender(DriverServerLink* link, uint16_t connectionId) : link_(link), connectionId_(connectionId) {}

    Result trySend(MSG_HEADER* message, std::chrono::milliseconds roomWait) override;
    bool send(MSG_HEADER* message) override;
    bool serverVersion(uint32_t* version) override;
    bool gone() const override { return false; }

private:
    DriverServerLink* const link_;
    const uint16_t connectionId_;
};

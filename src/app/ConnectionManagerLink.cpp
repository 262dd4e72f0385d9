/*
 * Passes sender lookups on to the application's current connection manager, when one exists.
 */
#include "app/ConnectionManagerLink.h"

#include "core/ConnectionManager.h"
#include "link/ConnectionSender.h"

std::shared_ptr<LinkSender> ConnectionManagerLink::senderFor(uint16_t connectionId) {
    if (!manager) return nullptr;
    return manager->senderFor(connectionId);
}

/*
 * Ties the manager to the event bus while the object lives and turns each shut-down request into
 * the shut-down signal.
 */
#include "link/ConnectionManager.h"

#include "foundation/EventBus.h"

// Placeholder until connections and discovery land: no connections; shut-down completes at once.
ConnectionManager::ConnectionManager(LocalApplication* app, ClientDriver** clientDriver)
    : app_(app), clientDriver_(clientDriver) {
    // Bound here and unbound in the destructor with the same handler, so the bus reaches this
    // object only between the two calls.
    bindEvents();
}

ConnectionManager::~ConnectionManager() { unbindEvents(); }

void ConnectionManager::bindEvents() {
    Bus::bind<EVT_CONNECTION_MANAGER_SHUTDOWN_REQUEST>(this, &ConnectionManager::handleShutdownRequest);
}

void ConnectionManager::unbindEvents() {
    Bus::unbind<EVT_CONNECTION_MANAGER_SHUTDOWN_REQUEST>(this, &ConnectionManager::handleShutdownRequest);
}

void ConnectionManager::handleShutdownRequest(wxThreadEvent&) {
    Bus::postSignal<EVT_CONNECTION_MANAGER_SHUTDOWN>();
}

// Every id, known or not, gives an empty string.
wxString ConnectionManager::getIPAsString(uint16_t) { return wxString(); }
wxString ConnectionManager::getSecurePeerInfoString(uint16_t) { return wxString(); }

// The protocol handlers of a test's own connections for a RequestRouter, the way the connection manager
// offers them: only connections that take requests now (logged in, close not requested). Main thread.
#pragma once

#include <memory>
#include <vector>

#include "link/Connection.h"
#include "link/ProtocolHandler.h"

namespace testsupport {

template <class Connections>
std::vector<ProtocolHandler*> requestHandlersOf(const Connections& connections) {
    std::vector<ProtocolHandler*> handlers;
    for (const auto& connection : connections)
        if (ProtocolHandler* handler = connection ? connection->requestHandler() : nullptr) handlers.push_back(handler);
    return handlers;
}

}  // namespace testsupport

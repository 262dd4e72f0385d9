#include "link/ProtocolHandler.h"

#include <thread>

ProtocolHandler::ProtocolHandler(Connection* connection, ClientDriver** clientDriver)
    : connection_(connection), clientDriver_(clientDriver) {
    bindEvents();
}

ProtocolHandler::~ProtocolHandler() { unbindEvents(); }

void ProtocolHandler::handleMsg(MSG_HEADER* message) {
    if (!message) {
        stopped_ = true;
        return;
    }
    ++received_[message->type];
    Message::release(message);
}

void ProtocolHandler::bindEvents() {}
void ProtocolHandler::unbindEvents() {}

bool ProtocolHandler::waitForShutdown(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!stopped_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return stopped_;
}

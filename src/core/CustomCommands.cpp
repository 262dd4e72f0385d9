/*
 * Turns a user's typed command into a driver or client command posted on the bus, once the handler
 * is bound.
 */
#include "core/CustomCommands.h"

#include "core/DriverControlHost.h"
#include "foundation/CustomCommandText.h"
#include "foundation/EventBus.h"
#include "foundation/StringPayload.h"

void CustomCommands::bindEvents() {
    // Binds once, and not at all while the bus has no target, so a later call can still bind.
    if (bound_ || !Bus::target()) return;
    subscriptions_.add<EVT_CUSTOM_COMMAND>(this, &CustomCommands::handleCustomCommand);
    bound_ = true;
}

void CustomCommands::unbindEvents() {
    if (!bound_) return;
    subscriptions_.clear();
    bound_ = false;
}

void CustomCommands::handleCustomCommand(wxThreadEvent& event) {
    auto payload = Bus::payloadOf<EVT_CUSTOM_COMMAND>(event);
    if (!payload) return;
    const wxString argument = CustomCommandText::argumentOf(payload->string);
    // A command with no text after its prefix is dropped before its kind is looked at.
    if (argument.empty()) return;
    switch (CustomCommandText::kindOf(payload->string)) {
        case CustomCommandText::Kind::Driver:
            host_.bindClientDriver();  // without a bridge the command has no receiver
            Bus::postText<EVT_SEND_DRIVER_COMMAND>(argument);
            break;
        case CustomCommandText::Kind::User:
            Bus::postText<EVT_SEND_USERSPACE_COMMAND>(argument);
            break;
        case CustomCommandText::Kind::Other:
            break;
    }
}

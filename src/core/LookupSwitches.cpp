/*
 * Wires the lookup switch events on the event bus to handlers that flip a saved configuration flag
 * and start or stop the matching discovery services through control_. bindEvents() returns early
 * when already bound or when the bus has no target, so a later call can still bind.
 */
#include "core/LookupSwitches.h"

#include "foundation/CustomCommandText.h"
#include "foundation/Application.h"
#include "foundation/EventBus.h"

namespace {
const char* const kBonjour = "Bonjour";
const char* const kBonjourSSL = "Bonjour SSL";
}  // namespace

void LookupSwitches::bindEvents() {
    if (bound_ || !Bus::target()) return;
    subscriptions_.add<EVT_TOGGLE_AUTO_FIND>(this, &LookupSwitches::toggleAutoFind);
    subscriptions_.add<EVT_DISABLE_AUTO_FIND>(this, &LookupSwitches::handleDisableAutoFind);
    subscriptions_.add<EVT_TOGGLE_REVERSE_LOOKUP>(this, &LookupSwitches::toggleReverseLookup);
    subscriptions_.add<EVT_TOGGLE_SSL_REVERSE_LOOKUP>(this, &LookupSwitches::toggleSSLReverseLookup);
    subscriptions_.add<EVT_SEND_USERSPACE_COMMAND>(this, &LookupSwitches::handleSendUserspaceCommand);
    bound_ = true;
}

void LookupSwitches::unbindEvents() {
    if (!bound_) return;
    subscriptions_.clear();
    bound_ = false;
}

void LookupSwitches::toggle(const char* key, bool defaultValue, std::initializer_list<const char*> services) {
    bool wasOn = app_.configReadBool(key, defaultValue);
    app_.configWriteBool(key, !wasOn);
    // The operation follows the old value: a switch that was on is written false and its services
    // are stopped.
    auto operation = wasOn ? LookupStateControlEvent::STOP : LookupStateControlEvent::START;
    for (const char* service : services) control_(service, operation);
}

void LookupSwitches::toggleAutoFind(wxThreadEvent&) {
    // The default is app_.flags.autoFind, so an unset key follows that flag and the first toggle
    // inverts it.
    toggle("/General/AutoFind", app_.flags.autoFind, {kBonjour, kBonjourSSL});
}

void LookupSwitches::handleDisableAutoFind(wxThreadEvent&) {
    app_.configWriteBool("/General/AutoFind", false);
    control_(kBonjour, LookupStateControlEvent::STOP);
    control_(kBonjourSSL, LookupStateControlEvent::STOP);
}

void LookupSwitches::toggleReverseLookup(wxThreadEvent&) { toggle("/General/ReverseLookup", false, {"Reverse"}); }

void LookupSwitches::toggleSSLReverseLookup(wxThreadEvent&) {
    toggle("/General/SSLReverseLookup", false, {"SSLReverse"});
}

void LookupSwitches::handleSendUserspaceCommand(wxThreadEvent& event) {
    bool on = false;
    // on is set by the check; any other text leaves traceMsgs as it was.
    if (CustomCommandText::isKnownUserCommand(event.GetString(), &on)) app_.flags.traceMsgs = on;
}

/*
 * Binds the clear-log handler at construction when the event bus has a target. Destruction takes
 * the object out of LogRelay and then drops every subscription.
 */
#include "CustomLog.h"

#include "EventBus.h"
#include "LogRelay.h"

CustomLog::CustomLog() : mutex(wxMUTEX_DEFAULT) { bindEvents(); }

CustomLog::~CustomLog() {
    LogRelay::forget(this);
    unbindEvents();
}

void CustomLog::bindEvents() {
    if (bound || !Bus::target()) return;
    subscriptions_.add<EVT_CLEAR_LOG>(this, &CustomLog::handleClearLog);
    bound = true;
}

void CustomLog::unbindEvents() {
    if (!bound) return;
    subscriptions_.clear();
    bound = false;
}

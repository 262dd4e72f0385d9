/*
 * Answers each UsageHost call by forwarding to the wrapped LocalApplication, its mirror, its
 * configuration store or its window interaction.
 */
#include "app/LocalUsageHost.h"

#include "app/LocalApplication.h"
#include "core/UserInteraction.h"

Application& LocalUsageHost::application() { return app_; }

StateMirror& LocalUsageHost::stateMirror() { return app_.mirror(); }

DriverBinding LocalUsageHost::bindClientDriver() { return app_.bindClientDriver(); }

void LocalUsageHost::deleteConfigEntry(const wxString& key) { app_.configStore().deleteEntry(key); }

void LocalUsageHost::deleteConfigGroup(const wxString& group) { app_.configStore().deleteGroup(group); }

// False without asking when no window interaction is installed, as in the console shell; otherwise
// the interaction's own answer.
bool LocalUsageHost::askPassword(const wxString& prompt, wxString* answer) {
    UserInteraction* interaction = app_.interaction();
    return interaction && interaction->askPassword(prompt, answer);
}

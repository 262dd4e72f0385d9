// ClientHooks: shell commands configured in the Events section that run around the binding and unbinding
// of a device, and the custom device events (port actions for the server, client hook installation,
// server-side handler texts).
//
// Hook keys, most specific level first (q: server qualifier; ids as four lower-case hex digits):
//   1 "/Events/<kind>.%04x.%04x.%u.%s" (idVendor, idProduct, address, q)
//   2 "/Events/<kind>.%04x.%04x"        (idVendor, idProduct)
//   3 "/Events/<kind>.%s"               (q)
// with <kind> onClientBeforeBind (every level that exists runs, 1 to 3), onClientAfterBind,
// onClientBeforeUnbind and onClientAfterUnbind (only the first level that exists runs).
// Hooks run on the HookRunner's workers, never on the main thread: one lane per device (address and
// connection), so one device's hooks keep their order while other devices' hooks run beside them.
//
// A client hook text sent as a custom event is split once, at its first "=", into key and command, which
// stay two fields from then on. $VENDOR_ID$, $PRODUCT_ID$, $ADDRESS$ and $SERVER_SERIAL$ are replaced in
// both: in the key a value has the characters that would change the key's group, "=" and control characters
// escaped as %XX; in the command the server's serial is shell-quoted (and kept from the
// configuration's environment expansion), so a server cannot inject commands. EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER
// stores or removes only keys of the four hook kinds.
//
// Events: 84 (custom event), 3 (install or remove a client hook), 89 (port power cycle).
// Threading: main thread only.
#pragma once

#include <functional>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "core/HookRunner.h"
#include "foundation/ClientHookPayload.h"
#include "foundation/HookTexts.h"
#include "foundation/EventBus.h"

class DeviceEvent;
class MainThreadTimers;
class UsageHost;

class ClientHooks {
public:
    enum class Kind { BeforeBind, AfterBind, BeforeUnbind, AfterUnbind };

    ClientHooks(UsageHost& host, HookRunner& runner, MainThreadTimers& timers)
        : host_(host), runner_(runner), timers_(timers) {}

    void bindEvents();
    void unbindEvents();
    void handleRequestCustomEvent(wxThreadEvent& event);
    void handleSetClientCustomEventHandler(wxThreadEvent& event);
    void handlePowerCyclePort(wxThreadEvent& event);

    // The configured commands of `kind` for the device, in the order they run.
    std::vector<HookRunner::Command> findHooks(Kind kind, const DeviceEvent& device, const wxString& qualifier);
    // Queues the device's hooks of `kind` on the device's lane of the runner, with `followUp` after them. Without
    // hooks, `followUp` runs at once on this thread. False when the hooks could not be queued: `followUp` is then
    // dropped.
    bool runHooks(Kind kind, const DeviceEvent& device, const wxString& qualifier, std::function<void()> followUp);

    // The key of one level (1, 2 or 3) of a hook kind; "=" and control characters in the qualifier are
    // escaped as the key of an installed hook has them.
    static wxString hookKey(Kind kind, int level, const DeviceEvent& device, const wxString& qualifier);
    // True when a custom event text installs or removes a client hook (it begins with ONCLIENT, any case).
    // The command interface checks the requester before it passes such a text on.
    static bool isClientHookText(const wxString& text) { return HookTexts::isClientHookText(text); }
    // `value` as one shell word: unchanged when it holds only safe characters, else in single quotes.
    static wxString shellQuoted(const wxString& value);
    // The client hook a custom event text installs, with the device's values put in (see above); false when
    // the text has no "=".
    static bool substituteClientHook(const wxString& text, const DeviceEvent& device, ClientHookPayload* hook);

private:
    UsageHost& host_;
    HookRunner& runner_;
    MainThreadTimers& timers_;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};

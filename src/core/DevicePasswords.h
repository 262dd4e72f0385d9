// DevicePasswords: device passwords the user asked to remember, and the certificate-password prompt.
//
// A password to remember waits in the mirror's pendingDevicePasswords until the server accepts a bind of
// its device; only then is it saved in "/General/PresavedPasswords" (SavedPasswordList form), replacing
// any earlier password of that device. A saved password is sent by itself when a bind is refused for a
// missing or wrong password; once the server has refused a saved password for a device, that password is
// not sent for that device again in this run (no endless bind loop).
//
// Events: 82 (save, forget one, forget all) and 83 (certificate password for a waiting transport thread).
// Threading: main thread only. The lookups take the mirror's (recursive) lock themselves, so callers may
// already hold it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include <wx/event.h>
#include <wx/string.h>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"

class UsageHost;

class DevicePasswords {
public:
    explicit DevicePasswords(UsageHost& host) : host_(host) {}

    void bindEvents();
    void unbindEvents();
    void handleLocalSaveDevicePassword(wxThreadEvent& event);
    void handleSynchronousGetPassword(wxThreadEvent& event);

    void localSaveDevicePassword(const AddressConnIdStringPayload& entry);
    void localUnsaveDevicePassword(const AddressConnIdStringPayload& entry);
    void localUnsaveAllDevicePasswords();

    // The saved password of the device, or "" when there is none (or its server is not in the mirror).
    wxString getPresavedDevicePassword(uint32_t address, uint16_t connectionId);
    // The saved password that may be sent for a refused bind: "" when none is saved or when the server
    // has already refused this password for the device.
    wxString usablePresavedPassword(uint32_t address, uint16_t connectionId);
    // A saved password was sent for the device; remembered until the bind's next answer.
    void noteSavedPasswordSent(uint32_t address, uint16_t connectionId, const wxString& password);
    // A bind of the device was refused for its password. When the saved password sent last for it caused
    // this answer, that password is marked refused. Returns true when the device's saved password is refused.
    bool noteRefusal(uint32_t address, uint16_t connectionId);
    // A bind of the device succeeded: saves the device's first pending password (its pending entry is
    // removed whether or not it could be saved) and forgets the sent mark.
    void handleBindSucceeded(uint32_t address, uint16_t connectionId);

    static const char* const configKey;  // "/General/PresavedPasswords"

private:
    // "<qualifier>.<address>" of the device's server in the mirror, or "" when it has none.
    wxString deviceName(uint32_t address, uint16_t connectionId);
    static wxString lowered(const wxString& name) { return name.Lower(); }
    void forgetMarks(const wxString& name);

    UsageHost& host_;
    std::map<wxString, wxString> sentSaved_;          // lower-cased device name -> saved password sent
    std::set<std::pair<wxString, wxString>> refused_;  // (lower-cased device name, refused saved password)
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};

// AutoUseRules: the client uses a shared device by itself when it becomes free and an auto-use rule
// covers it. Rules are "1"/"0" values under "/AutoShare" at five levels (AutoUseKeys): all, server,
// devicePort, device and port; they live only in the configuration and are re-read at every evaluation.
//
// Events: 49-53 (toggles), 54, 55, 57 (toggle requests for a device by address), 56 (server rule by
// server name), 86 (clear every rule), 202 and 203 (below). The free-device evaluation is installed as the
// mirror's FreeDeviceHook and runs under the mirror's lock.
//
// A device that the virtual host controller had no local address for (EVT_DEVICE_REFUSED_FOR_ADDRESS, heard
// before its stop-using request leaves) is not used again by a rule, its free record nor a toggle, until an
// address frees (EVT_LOCAL_ADDRESS_FREED): then the free-device evaluation runs for each such device that is
// still free, as it does when a server first shows its devices. So a server sees one use of each device a
// shortage, however many devices are covered; the list of such devices goes with its server. Delayed uses are MainThreadTimers actions, cancelled
// at shut-down. Every use caused by the all or the server rule is logged with the device and server, within
// a budget of lines per server (mayLogFor): a server that keeps showing its devices free and refusing them
// cannot grow the log without end.
//
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <wx/event.h>
#include <wx/string.h>

#include "core/AutoUseKeys.h"
#include "foundation/EventBus.h"
#include "foundation/SettingDefaults.h"
#include "foundation/PeerLineBudget.h"

class ConnectionEvent;
class DeviceEvent;
class MainThreadTimers;
class ToggleAutoUsePayload;
class UsageHost;

class AutoUseRules {
public:
    // Which rules hold "1" for one device.
    struct Coverage {
        bool all = false, server = false, devicePort = false, device = false, port = false;
        bool any() const { return all || server || devicePort || device || port; }
    };

    AutoUseRules(UsageHost& host, MainThreadTimers& timers) : host_(host), timers_(timers) {}

    void bindEvents();
    void unbindEvents();
    void toggleAutoUseAll(wxThreadEvent& event);
    void toggleAutoUseByServer(wxThreadEvent& event);
    void toggleAutoUseByDevicePort(wxThreadEvent& event);
    void toggleAutoUseByDevice(wxThreadEvent& event);
    void toggleAutoUseByPort(wxThreadEvent& event);
    void handleRequestAutoUseDevicePort(wxThreadEvent& event);
    void handleRequestAutoUseDevice(wxThreadEvent& event);
    void handleRequestAutoUseServer(wxThreadEvent& event);
    void handleRequestAutoUsePort(wxThreadEvent& event);
    void handleAutoUseClearAll(wxThreadEvent& event);
    void handleDeviceRefusedForAddress(wxThreadEvent& event);
    void handleLocalAddressFreed(wxThreadEvent& event);

    // The mirror's free-device hook: a shared device just reported free (mirror lock held).
    void evaluateFreeDevice(const DeviceEvent& device, const ConnectionEvent& server);
    // Posts `eventId` (51, 52 or 53) for the device in the mirror; nothing when it is not there.
    void handleRequestAutoUse(uint32_t address, uint16_t connectionId, int eventId);
    // This client stops using the device: every rule that holds "1" for it becomes "0".
    void turnOffAutoUse(const wxString& serverSerial, const wxString& serverName, const wxString& interfaceName,
                        uint16_t idProduct, uint16_t idVendor, uint32_t address);

    Coverage coverage(const wxString& qualifier, const DeviceEvent& device);
    // Writes "0" into the devicePort, device and port keys, and into the all and server keys too unless
    // `deviceLevelsOnly`; keys that did not exist are created.
    void switchOff(const wxString& qualifier, const DeviceEvent& device, bool deviceLevelsOnly);
    // Posts a use request for the device after `seconds` (main-thread timer).
    void delayRequestUse(uint32_t address, uint16_t connectionId, int seconds);
    // A delay setting read as a decimal number of seconds (leading white space and sign, then the digits);
    // its default when it is not above 0 (no digits read as 0).
    int delaySetting(const NumberSetting& setting);
    // True when a line about the automatic use of a device of `connectionId` (its use, the server's refusal of
    // it) may be logged now: the first 32 of a burst, then about one a second, per server; a count of the lines
    // left out is logged first when it is due.
    bool mayLogFor(uint16_t connectionId);

    static constexpr size_t lineBurst = 32;

private:
    // A use now or after "/General/AutoUseDelaySec"; none for a device waiting for a local address.
    void automaticUse(uint32_t address, uint16_t connectionId);
    bool waitsForAddress(uint32_t address, uint16_t connectionId);
    void logRuleUse(const char* rule, const DeviceEvent& device, const ConnectionEvent& server);
    int autoUseDelay();
    bool isOn(const wxString& key);
    void toggleDeviceLevel(const ToggleAutoUsePayload& request, AutoUseKeys::Level level);

    UsageHost& host_;
    MainThreadTimers& timers_;
    // By connection id; forgotten all at once past maxLineBudgets (connection ids are not reused soon).
    std::map<uint16_t, std::unique_ptr<PeerLineBudget>> lineBudgets_;
    static constexpr size_t maxLineBudgets = 1024;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};

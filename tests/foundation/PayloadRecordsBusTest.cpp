// Every id that carries a record: a default record posted on the bus arrives with its own class.
#include <gtest/gtest.h>

#include <set>

#include "foundation/EventBus.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/BindAckEvent.h"
#include "foundation/ClearAutoUsePayload.h"
#include "foundation/ClientHookPayload.h"
#include "foundation/ComPortAddedPayload.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/DeviceEvent.h"
#include "foundation/EncryptedRequest.h"
#include "foundation/GetPasswordPayload.h"
#include "foundation/GetTimeInUseAckPayload.h"
#include "foundation/HostPortPayload.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/ListReverseClientsAckPayload.h"
#include "foundation/LookupStateChangePayload.h"
#include "foundation/LookupStateControlEvent.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/NexlumeRendezvousConnectionAvailablePayload.h"
#include "foundation/PortPowerControlPayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RemoteExecResponse.h"
#include "foundation/RenameServerByHostnamePortEvent.h"
#include "foundation/RenameServerPayload.h"
#include "foundation/RequestDevicePasswordPayload.h"
#include "foundation/ReversePayload.h"
#include "foundation/ServerConfigChangedEvent.h"
#include "foundation/SetDebugLevelPayload.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/StartServerAdminPayload.h"
#include "foundation/StringPayload.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "foundation/ToggleNexlumePayload.h"
#include "foundation/UnbindAckEvent.h"
#include "support/WxTestApp.h"

namespace {
// Receives every listed id and notes those whose record Bus::payloadOf accepts.
template <int... Ids>
class RecordReceiver : public wxEvtHandler {
public:
    RecordReceiver() { (Bus::bind<Ids>(this, &RecordReceiver::on<Ids>), ...); }
    ~RecordReceiver() override { (Bus::unbind<Ids>(this, &RecordReceiver::on<Ids>), ...); }
    static void postAll() { (Bus::post<Ids>(Bus::PayloadOf<Ids>()), ...); }
    static constexpr size_t count() { return sizeof...(Ids); }

    std::set<int> arrived;

private:
    template <int Id>
    void on(wxThreadEvent& event) {
        if (Bus::payloadOf<Id>(event)) arrived.insert(event.GetId());
    }
};

// LogItemEvent (EVT_LOGGED_ITEM) has its own tests.
using AllRecordIds = RecordReceiver<
    EVT_PORT_POWER_CONTROL, EVT_SET_SERVER_CUSTOM_EVENT_HANDLER, EVT_SET_CLIENT_CUSTOM_EVENT_HANDLER,
    EVT_SET_DRIVER_DEBUG_LEVEL, EVT_SET_SERVER_DEBUG_LEVEL, EVT_LOOKUP_STATE_CHANGE, EVT_CONNECTION_STATE_CHANGE,
    EVT_DEVICE_STATE_CHANGE, EVT_PERFORM_USE_DEVICE, EVT_PERFORM_STOP_USING_DEVICE, EVT_PERFORM_RENAME_SERVER,
    EVT_LOOKUP_STATE_CONTROL, EVT_MANUAL_LOOKUP_ADD_SERVER, EVT_MANUAL_LOOKUP_REMOVE_SERVER,
    EVT_NEXLUME_LOOKUP_ADD_SERVER, EVT_NEXLUME_LOOKUP_REMOVE_SERVER, EVT_SET_DEVICE_NICKNAME,
    EVT_SET_DEVICE_NICKNAME_BY_ADDRESS, EVT_DISPLAY_COALESCABLE_MESSAGE_BOX, EVT_DISPLAY_SINGLE_MESSAGE_BOX,
    EVT_APP_EXIT_REQUEST, EVT_SERVER_CONFIG_CHANGE, EVT_BIND_ACK, EVT_UNBIND_ACK, EVT_TOGGLE_AUTO_USE_BY_SERVER,
    EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT, EVT_TOGGLE_AUTO_USE_BY_DEVICE, EVT_TOGGLE_AUTO_USE_BY_PORT,
    EVT_REQUEST_AUTO_USE_DEVICE_PORT, EVT_REQUEST_AUTO_USE_DEVICE, EVT_REQUEST_AUTO_USE_PORT, EVT_REQUEST_USE_DEVICE,
    EVT_REQUEST_STOP_USING_DEVICE, EVT_CUSTOM_COMMAND, EVT_START_SERVER_ADMIN, EVT_REMOTE_EXEC_REQUEST,
    EVT_REMOTE_EXEC_RESPONSE, EVT_SET_ADMIN_PASSWORD, EVT_REQUEST_BIND_TRY_AGAIN, EVT_IGNORE_DEVICE_REQUEST,
    EVT_IGNORE_DEVICE, EVT_ADD_REVERSE_CLIENT, EVT_REMOVE_REVERSE_CLIENT, EVT_LIST_REVERSE_CLIENTS,
    EVT_LIST_REVERSE_CLIENTS_ACK, EVT_REQUEST_DEVICE_PASSWORD, EVT_SET_DEVICE_PASSWORD, EVT_LOCAL_SAVE_DEVICE_PASSWORD,
    EVT_SYNCHRONOUS_GET_PASSWORD, EVT_REQUEST_CUSTOM_EVENT, EVT_PERFORM_RENAME_SERVER_BY_HOSTNAME_PORT,
    EVT_AUTO_USE_CLEAR_ALL, EVT_STOP_USING_ALL, EVT_POWER_CYCLE_PORT, EVT_CONNECTION_LATENCY_STATISTIC,
    EVT_NEXLUME_RENDEZVOUS_CONNECTION_AVAILABLE, EVT_TOGGLE_NEXLUME, EVT_DISPLAY_MANAGE_IGNORES_DIALOG,
    EVT_LIST_IGNORED_DEVICES, EVT_UNIGNORE_DEVICE_REQUEST, EVT_COM_PORT_ADDED, EVT_COM_PORT_BOUND, EVT_GET_TIME_IN_USE,
    EVT_GET_TIME_IN_USE_ACK, EVT_CLAIM_PORT, EVT_RELEASE_PORT>;
}  // namespace

TEST(PayloadRecords, EveryRecordIdCarriesItsOwnClass) {
    testsupport::ensureApp();
    AllRecordIds receiver;
    AllRecordIds::postAll();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return receiver.arrived.size() == AllRecordIds::count(); }));
    EXPECT_EQ(receiver.arrived.size(), 66u);
}

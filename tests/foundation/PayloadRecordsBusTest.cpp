// Every id that carries a record: a default record posted on the bus arrives with its own class.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <type_traits>
#include <utility>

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
#include "foundation/ServerSetupFailurePayload.h"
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
    // The fold binds one handler instance per id. The destructor unbinds the same pairs, so a
    // destroyed receiver is no longer called from the bus.
    RecordReceiver() { (Bus::bind<Ids>(this, &RecordReceiver::on<Ids>), ...); }
    ~RecordReceiver() override { (Bus::unbind<Ids>(this, &RecordReceiver::on<Ids>), ...); }
    // Posts a default-constructed payload of each id's own class, so only the class is tested, not
    // its contents.
    static void postAll() { (Bus::post<Ids>(Bus::PayloadOf<Ids>()), ...); }
    static constexpr size_t count() { return sizeof...(Ids); }

    std::set<int> arrived;

private:
    template <int Id>
    void on(wxThreadEvent& event) {
        // An id is noted only when payloadOf accepts the event as carrying that id's class.
        // Because it is a set, each id counts once however often it arrives.
        if (Bus::payloadOf<Id>(event)) arrived.insert(event.GetId());
    }
};

// The ids whose payload is a record (not a carrier: nothing, the event's text or its number), from the event
// table. LogItemEvent (EVT_LOGGED_ITEM) has its own tests.
template <int Id>
constexpr bool carriesRecord() {
    using P = Bus::PayloadOf<Id>;
    // Ids carrying nothing, the event's text or its number have no class of their own to check,
    // and LogItemEvent is tested elsewhere, so these are left out.
    return !std::is_same<P, NoPayload>::value && !std::is_same<P, TextPayload>::value &&
           !std::is_same<P, NumberPayload>::value && !std::is_same<P, LogItemEvent>::value;
}

// Concatenates two integer_sequence types. The values live in the type, so an empty value of the
// combined type is all it returns.
template <int... A, int... B>
constexpr std::integer_sequence<int, A..., B...> operator+(std::integer_sequence<int, A...>,
                                                           std::integer_sequence<int, B...>) {
    return {};
}

template <size_t... I>
constexpr auto recordIds(std::index_sequence<I...>) {
    // Folds over the table with an empty sequence as the start. Each entry adds itself if it
    // carries a record, or an empty sequence if not, so table order is kept. A table {A, B, C}
    // where only A and C carry records gives integer_sequence<int, A, C>.
    return (std::integer_sequence<int>{} + ... +
            std::conditional_t<carriesRecord<kEventIds[I]>(), std::integer_sequence<int, kEventIds[I]>,
                               std::integer_sequence<int>>{});
}

template <class Ids>
struct ReceiverOf;
// Unpacks the computed sequence into RecordReceiver's template parameters, giving one receiver
// type for all record ids.
template <int... Ids>
struct ReceiverOf<std::integer_sequence<int, Ids...>> {
    using type = RecordReceiver<Ids...>;
};

using AllRecordIds =
    ReceiverOf<decltype(recordIds(std::make_index_sequence<std::size(kEventIds)>{}))>::type;
}  // namespace

TEST(PayloadRecords, EveryRecordIdCarriesItsOwnClass) {
    testsupport::ensureApp();
    AllRecordIds receiver;
    AllRecordIds::postAll();
    // Pumps pending events until every listed id has arrived with its own class.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return receiver.arrived.size() == AllRecordIds::count(); }));
    // The fixed 68 catches a record id being added to or removed from the table; it must change
    // with the table.
    EXPECT_EQ(receiver.arrived.size(), 68u);  // every record id of the table: a new one is counted here
}

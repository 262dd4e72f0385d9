// libFuzzer target: arbitrary server messages through the protocol handler's dispatch (every handler of
// the server messages: device records, bind/unbind/password answers, notices, configuration changes,
// lists, time in use, the descriptor rewrite, the isochronous expansion and the driver hand-over).
//
// Input: first byte selects the form. Even: the rest is a stream of frames for the frame reader, each
// message it yields goes to the handler. Odd: the rest is a list of records, each
// [type selector][address 0..7][length lo][length hi][data...], so that short and odd lengths of every
// handled type come up often. Use and password requests for the addresses are sent first, and addresses
// 0..7 are shared mass-storage devices, so the guarded paths are reached too.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include "driver/ClientDriver.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "foundation/QualifiedAddressPayload.h"
#include "link/FrameReader.h"
#include "link/MessageFields.h"
#include "link/ProtocolHandler.h"
#include "link/ProtocolPeer.h"
#include "link/DriverSinkSlot.h"

namespace {
constexpr uint16_t kConnection = 9;

class FuzzApp : public wxAppConsole {
public:
    bool OnInit() override { return true; }
};

// Takes every request and frees it.
class NullPeer : public ProtocolPeer {
public:
    void send(MessagePtr) override {}
    uint16_t connectionId() const override { return kConnection; }
    PeerIdentity identity() const override {
        PeerIdentity identity;
        identity.connectionId = kConnection;
        identity.serverSerial = "FUZZ";
        identity.host = "127.0.0.1";
        identity.port = 7575;
        identity.serverMajor = 6;
        return identity;
    }
    bool isSameServerSerial(const wxString& serial) const override { return serial == "FUZZ"; }
    bool isSameHostnamePort(const wxString&, int) const override { return false; }
    void takeServerConfig(const ServerConfigChangedEvent&) override {}
    void requestClose() override {}
};

// Frees every message meant for the kernel driver.
class FreeingDriver : public ClientDriver {
public:
    void tx(MessagePtr, uint16_t) override {}
};

struct Harness {
    Harness() {
        wxAppConsole::SetInstance(new FuzzApp);
        int argc = 0;
        wxEntryStart(argc, static_cast<wxChar**>(nullptr));
        wxAppConsole::GetInstance()->CallOnInit();
        wxEventLoopBase::SetActive(new wxConsoleEventLoop);
        wxLog::EnableLogging(false);
        handler = new ProtocolHandler(&peer, &driverSlot);
        // Devices 0-7 are shared disks, so that their descriptor answers take the rewrite.
        for (uint32_t address = 0; address < 8; ++address) {
            MessagePtr disk = Message::allocate(MSG_DEVICE_INFO, 226);
            unsigned char* data = Message::data(disk);
            MessageFields::writeU32(data + 132, address);
            data[136] = 1;   // shared
            data[221] = 1;   // one configuration
            data[223] = 8;   // mass storage
            handler->dispatch(std::move(disk));
        }
        pump();
    }
    void pump() { wxAppConsole::GetInstance()->ProcessPendingEvents(); }
    // Makes the answers of `type` for `address` expected, as a real request would.
    void expect(uint8_t type, uint32_t address) {
        if (type == MSG_DEVICE_BIND_ACK) Bus::post<EVT_PERFORM_USE_DEVICE>(QualifiedAddressPayload(address, kConnection));
        if (type == MSG_SET_DEVICE_PASSWORD_ACK)
            Bus::post<EVT_SET_DEVICE_PASSWORD>(AddressConnIdStringPayload(address, kConnection, "x\\pw"));
        pump();
    }

    NullPeer peer;
    FreeingDriver driver;
    DriverSinkSlot driverSlot{&driver};
    ProtocolHandler* handler = nullptr;  // lives for the whole run
};

Harness& harness() {
    static Harness* h = new Harness;
    return *h;
}

const uint8_t kTypes[] = {7, 14, 16, 19, 21, 23, 24, 27, 29, 31, 32, 34, 37, 39, 41, 45, 49,
                          55, 57, 60, 65, 67, 71, 73, 76, 79, 82, 1, 200};

void feedRecords(Harness& h, const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at + 4 <= size) {
        const uint8_t type = kTypes[data[at] % sizeof kTypes];
        const uint32_t address = data[at + 1] % 8;
        size_t length = size_t(data[at + 2]) | size_t(data[at + 3]) << 8;
        at += 4;
        if (length > size - at) length = size - at;
        MessagePtr message = Message::allocate(type, uint32_t(length));
        message->address = address;
        std::memcpy(Message::data(message), data + at, length);
        at += length;
        h.expect(type, address);
        h.handler->dispatch(std::move(message));
    }
}

void feedFrames(Harness& h, const uint8_t* data, size_t size) {
    FrameReader reader;
    size_t offset = 0;
    while (offset < size) {
        size_t consumed = 0;
        FrameStatus status;
        MessagePtr message = reader.parseFrame(data + offset, size - offset, &consumed, &status);
        if (!message) break;
        offset += consumed;
        h.expect(message->type, message->address);
        h.handler->dispatch(std::move(message));
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Harness& h = harness();
    if (size == 0) return 0;
    if (data[0] & 1)
        feedRecords(h, data + 1, size - 1);
    else
        feedFrames(h, data + 1, size - 1);
    h.pump();  // deliver (and so drop) the events the handlers posted
    return 0;
}

// The window model: server labels and images, device labels, in-use texts, images by kind, the serial-port
// prefix, and what each record changes.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/ClientModel.h"
#include "foundation/Translations.h"

namespace {
// Builds a connection record for connection `id`. serverSerial is always "SER1", and the label
// falls back to it when the name is empty. The expected labels and images below pair state 4 with
// connecting, 3 with connected and 8 with closed.
ConnectionEvent server(uint16_t id, int32_t state, const char* name = "hub1", bool secure = false, bool error = false) {
    ConnectionEvent e;
    e.connectionId = id;
    e.state = state;
    e.serverName = name;
    e.serverSerial = "SER1";
    e.secure = secure;
    e.error = error;
    return e;
}

// Builds a device record for one address on a connection. connectionUUID is filled with 7s, so
// usedByUs can copy it into the bound UUID and usedElsewhere can set a different one. The default
// product "Printer" is the start of every expected label.
DeviceEvent device(uint16_t connectionId, uint32_t address, uint8_t state, const char* product = "Printer") {
    DeviceEvent d;
    d.connectionId = connectionId;
    d.address = address;
    d.state = state;
    d.product = product;
    d.connectionUUID.fill(7);
    return d;
}

// State 3 with a bound UUID of 9s, unlike the device's own 7s, so the model reads the device as
// held by another client. clientId and host fill in the "In use by ... at ..." text.
DeviceEvent usedElsewhere(const char* clientId, const char* host) {
    DeviceEvent d = device(1, 10, 3);
    d.boundConnectionUUID.fill(9);
    d.clientId = clientId;
    d.boundClientHostname = host;
    return d;
}

// A bound UUID equal to the device's connection UUID marks it as held by this client. That gives
// "(In use by you)" and a bold entry.
DeviceEvent usedByUs() {
    DeviceEvent d = device(1, 10, 3);
    d.boundConnectionUUID = d.connectionUUID;
    return d;
}
}  // namespace

class ClientModelTest : public ::testing::Test {
protected:
    // Labels are compared with English text, so the language is set before each test.
    void SetUp() override { Translations::setLanguage("EN-US"); }
};

// A fresh model per case keeps one case's server record out of the next. The last check shows that
// only the closed case leaves no server record. The error case keeps its node but sets
// dropDevices.
TEST_F(ClientModelTest, ServerLabelsAndImages) {
    struct Case {
        const char* name;
        ConnectionEvent event;
        const char* label;
        int image;
        bool gone, dropDevices;
    };
    // An empty server name: the expected label is the serial "SER1" instead.
    ConnectionEvent unnamed = server(1, 3, "");
    const Case cases[] = {
        {"connecting", server(1, 4), "Connecting to USB hub...", TreeImage::ServerConnecting, false, false},
        {"connected", server(1, 3), "hub1", TreeImage::ServerConnected, false, false},
        {"over TLS", server(1, 3, "hub1", true), "hub1", TreeImage::ServerSecure, false, false},
        {"no name shows the serial", unnamed, "SER1", TreeImage::ServerConnected, false, false},
        {"error keeps a red node", server(1, 3, "hub1", true, true), "hub1", TreeImage::ServerOff, false, true},
        {"closed", server(1, 8), "hub1", TreeImage::ServerOff, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientModel model;
        const ClientModel::ServerChange change = model.applyConnection(c.event);
        EXPECT_EQ(change.label, c.label);
        EXPECT_EQ(change.image, c.image);
        EXPECT_EQ(change.gone, c.gone);
        EXPECT_EQ(change.dropDevices, c.dropDevices);
        EXPECT_EQ(model.server(1) != nullptr, !c.gone);
    }
}

TEST_F(ClientModelTest, DeviceLabels) {
    // hideClientInfo replaces the user and host with "In use elsewhere".
    DeviceEvent hidden = usedElsewhere("alice (501)", "mac1");
    hidden.hideClientInfo = true;
    // With no host name the label falls back to the IPv4 address. With neither host nor IPv4 it
    // falls back to IPv6 in compressed form, here fe80::1.
    DeviceEvent byAddress = usedElsewhere("alice (501)", "");
    byAddress.boundConnectionIp = {10, 0, 0, 7};
    DeviceEvent byIpv6 = usedElsewhere("alice (501)", "");
    byIpv6.boundConnectionIp6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    DeviceEvent nicknamed = device(1, 10, 1);
    nicknamed.nickname = "Office printer";
    struct Case {
        const char* name;
        DeviceEvent event;
        const char* label;
    };
    // A free device keeps a trailing space after its name, "Printer ", since its in-use part is
    // empty. The id "alice (501)" shows as "alice", with the text from " (" on dropped. An id that
    // starts with that bracket is shown whole, and an empty id leaves two spaces.
    const Case cases[] = {
        {"free", device(1, 10, 1), "Printer "},
        {"nickname", nicknamed, "Office printer "},
        {"ours", usedByUs(), "Printer (In use by you)"},
        {"elsewhere", usedElsewhere("alice (501)", "mac1"), "Printer (In use by alice at mac1)"},
        {"hidden user", hidden, "Printer (In use elsewhere)"},
        {"IPv4 when no host name", byAddress, "Printer (In use by alice at 10.0.0.7)"},
        {"IPv6 when no IPv4", byIpv6, "Printer (In use by alice at fe80::1)"},
        {"id starting with the bracket", usedElsewhere(" (501)", "mac1"), "Printer (In use by  (501) at mac1)"},
        {"empty id", usedElsewhere("", "mac1"), "Printer (In use by  at mac1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(ClientModel::deviceLabel(c.event), c.label) << c.name;
}

TEST_F(ClientModelTest, DeviceImages) {
    struct Case {
        const char* product;
        uint8_t configurations, interfaceClass, protocol;
        int image;
    };
    // The product name is matched first and in any letter case ("IPHONE", "my iPod"), and it wins
    // over the interface class. Class 3 is split by protocol: 2 is a mouse, 1 a keyboard, others
    // generic. With two configurations the class is not used (2, 8 gives OtherDevice), but a
    // matching name still is.
    const Case cases[] = {
        {"Apple iPad", 1, 8, 0, TreeImage::Phone},  // the name wins over mass storage
        {"IPHONE", 2, 0, 0, TreeImage::Phone},      {"my iPod", 1, 1, 0, TreeImage::Phone},
        {"Bluetooth dongle", 1, 3, 1, TreeImage::Bluetooth},
        {"x", 1, 1, 0, TreeImage::Audio},           {"x", 1, 2, 0, TreeImage::Communications},
        {"x", 1, 3, 2, TreeImage::Mouse},           {"x", 1, 3, 1, TreeImage::Keyboard},
        {"x", 1, 3, 0, TreeImage::OtherDevice},     {"x", 1, 7, 0, TreeImage::Printer},
        {"x", 1, 8, 0, TreeImage::MassStorage},     {"x", 1, 11, 0, TreeImage::SmartCard},
        {"x", 1, 14, 0, TreeImage::Video},          {"x", 1, 255, 0, TreeImage::OtherDevice},
        {"x", 2, 8, 0, TreeImage::OtherDevice},
    };
    for (const Case& c : cases) {
        DeviceEvent d = device(1, 1, 1, c.product);
        d.numConfigurations = c.configurations;
        d.firstInterfaceClass = c.interfaceClass;
        d.firstInterfaceProtocol = c.protocol;
        EXPECT_EQ(ClientModel::deviceImage(d), c.image) << c.product << " class " << int(c.interfaceClass);
    }
}

TEST_F(ClientModelTest, DeviceChangesFollowTheRecords) {
    ClientModel model;
    EXPECT_EQ(model.applyDevice(device(1, 10, 1)).kind, ClientModel::DeviceChange::None);  // no server yet
    model.applyConnection(server(1, 3));
    // A removal record (state 0) for a device never shown gives no change.
    EXPECT_EQ(model.applyDevice(device(1, 10, 0)).kind, ClientModel::DeviceChange::None);  // gone, never shown

    ClientModel::DeviceChange added = model.applyDevice(usedByUs());
    EXPECT_EQ(added.kind, ClientModel::DeviceChange::Added);
    EXPECT_TRUE(added.bold);  // already ours when first shown
    EXPECT_EQ(added.text, "Printer (In use by you)");

    wxString text;
    // applyComPort matches both address and connection id, so address 11 or connection 2 fails.
    // The port name is put in parentheses before the label.
    ASSERT_TRUE(model.applyComPort(10, 1, "tty.usbserial", &text));
    EXPECT_EQ(text, "(tty.usbserial) Printer (In use by you)");
    EXPECT_FALSE(model.applyComPort(11, 1, "tty.other", &text));
    EXPECT_FALSE(model.applyComPort(10, 2, "tty.other", &text));

    // Repeating the same in-use record keeps the port name and its prefix.
    ClientModel::DeviceChange again = model.applyDevice(usedByUs());
    EXPECT_EQ(again.text, "(tty.usbserial) Printer (In use by you)");
    EXPECT_EQ(again.device->comPortName, "tty.usbserial");

    // Going back to free (state 1) clears the port name and the bold. Marking it in use again then
    // shows no prefix.
    ClientModel::DeviceChange stopped = model.applyDevice(device(1, 10, 1));
    EXPECT_EQ(stopped.kind, ClientModel::DeviceChange::Updated);
    EXPECT_EQ(stopped.text, "Printer ");
    EXPECT_FALSE(stopped.bold);
    EXPECT_TRUE(stopped.device->comPortName.empty());
    EXPECT_EQ(model.applyDevice(usedByUs()).text, "Printer (In use by you)");  // the port name is gone

    // State 0 for a shown device removes it from the model.
    EXPECT_EQ(model.applyDevice(device(1, 10, 0)).kind, ClientModel::DeviceChange::Removed);
    EXPECT_EQ(model.device(1, 10), nullptr);

    model.applyDevice(device(1, 12, 1));
    // An error on the connection keeps the server record but empties its devices.
    model.applyConnection(server(1, 3, "hub1", false, true));  // an error drops the devices
    EXPECT_TRUE(model.devicesOf(1).empty());
    EXPECT_NE(model.server(1), nullptr);
}

TEST_F(ClientModelTest, ListenersHearEachAppliedRecordAfterTheModelHoldsIt) {
    std::vector<wxString> heard;
    auto model = std::make_unique<ClientModel>();
    // Each notice asks the model whether it now holds the record. This shows listeners run after
    // the record is applied: the closed server and the removed device are already gone when heard.
    ClientModel::Listening listening = model->listen([&](const ClientModel::Notice& notice) {
        if (notice.kind == ClientModel::Notice::Server)
            heard.push_back(wxString::Format("server %u state %d known %d", unsigned(notice.connectionId),
                                             notice.connectionState, model->server(notice.connectionId) != nullptr));
        else
            heard.push_back(wxString::Format("device %u.%u known %d", unsigned(notice.connectionId),
                                             unsigned(notice.address),
                                             model->device(notice.connectionId, notice.address) != nullptr));
    });
    model->applyDevice(device(1, 10, 1));  // no server yet: dropped, no notice
    model->applyConnection(server(1, 3));
    model->applyDevice(device(1, 10, 1));
    model->applyDevice(device(1, 11, 0));  // gone, never shown: no notice
    model->applyDevice(device(1, 10, 0));
    model->applyConnection(server(1, 8));
    EXPECT_EQ(heard, (std::vector<wxString>{"server 1 state 3 known 1", "device 1.10 known 1", "device 1.10 known 0",
                                            "server 1 state 8 known 0"}));

    // An ended listening hears nothing more; one that outlives its model ends safely.
    listening.end();
    model->applyConnection(server(2, 3));
    EXPECT_EQ(heard.size(), 4u);
    // A listening made after another has ended still hears later records.
    ClientModel::Listening late = model->listen([&](const ClientModel::Notice&) { heard.push_back("late"); });
    model->applyConnection(server(2, 3));
    EXPECT_EQ(heard.back(), "late");
    // The model is destroyed first; ending the listening afterwards must not reach it.
    model.reset();
    late.end();
}

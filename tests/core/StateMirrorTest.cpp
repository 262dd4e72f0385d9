/*
 * Tests StateMirror, which keeps one entry per live connection together with that connection's
 * devices and port names, and lists of pending passwords and of try-again and kicked-off devices
 * keyed by address and connection. Also tests AutoUseKeys, which builds configuration keys from
 * server and device values. The helpers fill only the fields these tests read. Records depend on
 * order: a device record for a connection that has no entry yet is dropped.
 */
#include <gtest/gtest.h>

#include "core/AutoUseKeys.h"
#include "core/StateMirror.h"
#include "support/LogCapture.h"

namespace {
// Every connection built here has serial "SN1".
ConnectionEvent server(uint16_t id, int32_t state, const wxString& hostname = "") {
    ConnectionEvent record;
    record.connectionId = id;
    record.state = state;
    record.hostname = hostname;
    record.serverSerial = "SN1";
    return record;
}

DeviceEvent device(uint16_t connectionId, uint32_t address, uint8_t state, const wxString& product = "P") {
    DeviceEvent record;
    record.connectionId = connectionId;
    record.address = address;
    record.state = state;
    record.product = product;
    return record;
}

// find(id) must return an entry here; the helper dereferences the result without checking it.
std::vector<uint32_t> addresses(StateMirror& mirror, uint16_t id) {
    std::vector<uint32_t> result;
    for (const DeviceEvent& d : mirror.find(id)->devices) result.push_back(d.address);
    return result;
}
}  // namespace

TEST(StateMirror, LiveStatesCreateEntriesAndClosedRemovesWithLists) {
    struct Case { int32_t state; bool live; };
    // States -2, 1, 3 and 4 create an entry for connection 1; states 8 and 0 leave none.
    for (Case c : {Case{-2, true}, Case{1, true}, Case{3, true}, Case{4, true}, Case{8, false}, Case{0, false}}) {
        StateMirror mirror;
        mirror.applyConnectionRecord(server(1, c.state));
        EXPECT_EQ(mirror.find(1) != nullptr, c.live) << c.state;
    }
    StateMirror mirror;
    mirror.applyConnectionRecord(server(1, 3));
    mirror.applyDeviceRecord(device(1, 7, 3));
    mirror.applyComPort(7, 1, "/dev/ttyUSB0");
    mirror.pendingDevicePasswords.push_back(AddressConnIdStringPayload(7, 1, "pw"));
    mirror.bindTryAgainDevices.push_back(QualifiedAddressPayload(7, 1));
    mirror.kickedOffDevices.push_back(QualifiedAddressPayload(8, 2));
    // The state-8 record removes the entry and drops the pending-password and try-again elements
    // for connection 1. The kicked-off element for connection 2 stays.
    mirror.applyConnectionRecord(server(1, 8));
    EXPECT_EQ(mirror.find(1), nullptr);
    EXPECT_TRUE(mirror.pendingDevicePasswords.empty());
    EXPECT_TRUE(mirror.bindTryAgainDevices.empty());
    EXPECT_EQ(mirror.kickedOffDevices.size(), 1u);
    // A closed record for an id that never had an entry still purges its list elements.
    mirror.applyConnectionRecord(server(2, 8));
    // Connection 2 never had an entry, yet its kicked-off element is gone after its state-8
    // record.
    EXPECT_TRUE(mirror.kickedOffDevices.empty());
}

TEST(StateMirror, DevicesNewestFirstUpdatesKeepPlaceAndPortNamesFollowState) {
    StateMirror mirror;
    mirror.applyDeviceRecord(device(1, 1, 1));  // no server yet: dropped
    mirror.applyConnectionRecord(server(1, 3));
    EXPECT_TRUE(mirror.find(1)->devices.empty());
    // Each new device goes to the front, so addresses 1, 2 and 3 read back as 3, 2, 1.
    for (uint32_t address : {1u, 2u, 3u}) mirror.applyDeviceRecord(device(1, address, 1));
    EXPECT_EQ(addresses(mirror, 1), (std::vector<uint32_t>{3, 2, 1}));
    // An update for a known address changes its fields in place and does not move it to the front.
    mirror.applyDeviceRecord(device(1, 1, 3, "renamed"));
    EXPECT_EQ(addresses(mirror, 1), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(mirror.findDevice(1, 1)->product, "renamed");
    // A refreshed connection record keeps the devices.
    mirror.applyConnectionRecord(server(1, 3, "newname"));
    EXPECT_EQ(addresses(mirror, 1).size(), 3u);

    mirror.applyComPort(1, 1, "/dev/ttyACM0");
    mirror.applyDeviceRecord(device(1, 1, 3));
    EXPECT_EQ(mirror.find(1)->comPorts.count(1), 1u);  // still in use: kept
    mirror.applyDeviceRecord(device(1, 1, 1));
    EXPECT_EQ(mirror.find(1)->comPorts.count(1), 0u);  // free: dropped
    mirror.applyComPort(2, 1, "/dev/ttyACM1");
    mirror.applyDeviceRecord(device(1, 2, 0));
    EXPECT_EQ(mirror.find(1)->comPorts.count(2), 0u);  // gone: device and port removed
    EXPECT_EQ(addresses(mirror, 1), (std::vector<uint32_t>{3, 1}));
}

TEST(StateMirror, FreeDeviceHookAndTryAgainList) {
    StateMirror mirror;
    std::vector<uint32_t> freed;
    // In this test the hook runs only for device 5's state-1 record, not for its state-3 record
    // and not for the state-0 record of device 6, which the mirror never knew.
    mirror.setFreeDeviceHook([&](const DeviceEvent& d, const ConnectionEvent&) { freed.push_back(d.address); });
    mirror.applyConnectionRecord(server(1, 3));
    mirror.bindTryAgainDevices.push_back(QualifiedAddressPayload(5, 1));
    mirror.applyDeviceRecord(device(1, 5, 3));  // in use: leaves the try-again list
    EXPECT_TRUE(mirror.bindTryAgainDevices.empty());
    // Device 5 is already known, so this state-1 record is an update, and it runs the hook once.
    mirror.applyDeviceRecord(device(1, 5, 1));
    mirror.applyDeviceRecord(device(1, 6, 0));
    EXPECT_EQ(freed, (std::vector<uint32_t>{5}));
}

// A server past the cap: records of further devices are dropped with one log line per server; the devices it
// has stay updatable and removable, a freed place takes a new device again, and other servers are untouched.
TEST(StateMirror, DevicesPerServerAreCappedWithOneLogLine) {
    StateMirror mirror;
    LogCapture log;
    std::vector<uint32_t> freed;
    mirror.setFreeDeviceHook([&](const DeviceEvent& d, const ConnectionEvent&) { freed.push_back(d.address); });
    mirror.applyConnectionRecord(server(1, 3, "flooder"));
    mirror.applyConnectionRecord(server(2, 3, "other"));
    // The cap comes from DeviceList, so the test follows whatever value that class sets.
    const uint32_t cap = DeviceList::defaultCapacity;
    // Each address is new, so the first cap records are taken and the 100 after them are dropped.
    for (uint32_t address = 1; address <= cap + 100; ++address) mirror.applyDeviceRecord(device(1, address, 1));
    EXPECT_EQ(mirror.find(1)->devices.size(), cap);
    // The hook ran once for each accepted device and never for a dropped one.
    EXPECT_EQ(freed.size(), cap);  // the dropped records run no auto-use
    EXPECT_EQ(mirror.findDevice(cap + 1, 1), nullptr);
    EXPECT_EQ(log.count("shares more than 4096 devices"), 1);
    // The device at the cap is already known, so its update still applies while the server is
    // full.
    mirror.applyDeviceRecord(device(1, cap, 3, "updated"));
    EXPECT_EQ(mirror.findDevice(cap, 1)->product, "updated");
    // Removing address 1 frees one place, so the next new device is accepted and goes to the front
    // as usual.
    mirror.applyDeviceRecord(device(1, 1, 0));
    mirror.applyDeviceRecord(device(1, cap + 1, 1));
    EXPECT_NE(mirror.findDevice(cap + 1, 1), nullptr);
    EXPECT_EQ(mirror.find(1)->devices.front().address, cap + 1);
    mirror.applyDeviceRecord(device(2, 1, 1));
    EXPECT_NE(mirror.findDevice(1, 2), nullptr);
    // Still one line: neither the freed place nor server 2's device adds another.
    EXPECT_EQ(log.count("shares more than"), 1);
}

TEST(StateMirror, HostnameLookupIgnoresCaseAndNotTheConnectedHost) {
    StateMirror mirror;
    ConnectionEvent record = server(4, 3, "myhub");
    record.host = "127.0.0.1";
    mirror.applyConnectionRecord(record);
    // The name matches whatever its letter case, but it must match in full: the connected address
    // and a prefix both give -1.
    EXPECT_EQ(mirror.connectionIdFromHostname("MYHUB"), 4);
    EXPECT_EQ(mirror.connectionIdFromHostname("127.0.0.1"), -1);
    EXPECT_EQ(mirror.connectionIdFromHostname("myhu"), -1);
}

TEST(ServerQualifier, FlagsAndEscaping) {
    struct Case { const char* name; const char* serial; const char* iface; bool byName, byInterface; const char* expected; };
    // The serial is used unless byName is set. "|iface" is added only when byInterface is set and
    // the interface is not empty. '/', '\' and '%' become %2F, %5C and %25, and so does a leading
    // '.': "../General" gives "%2E.%2FGeneral" with the second dot kept.
    const Case cases[] = {
        {"Hub", "SN1", "en0", false, false, "SN1"},
        {"Hub", "SN1", "en0", true, false, "Hub"},
        {"Hub", "SN1", "en0", false, true, "SN1|en0"},
        {"Hub", "SN1", "en0", true, true, "Hub|en0"},
        {"Hub", "SN1", "", true, true, "Hub"},
        {"Hub", "../General", "", false, false, "%2E.%2FGeneral"},
        {"Hub", "a/b\\c%", "", false, false, "a%2Fb%5Cc%25"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoUseKeys::serverQualifier(c.name, c.serial, c.iface, c.byName, c.byInterface), c.expected)
            << c.serial;
    // The numbers are written in decimal, 0x5678 as 22136 and 0x1234 as 4660, in the order serial,
    // first value, second value, port.
    EXPECT_EQ(AutoUseKeys::key(AutoUseKeys::Level::DevicePort, "SN1", 0x5678, 0x1234, 7), "/AutoShare/SN1.22136.4660.7");
    EXPECT_EQ(AutoUseKeys::key(AutoUseKeys::Level::Device, "SN1", 0x5678, 0x1234), "/AutoShare/SN1.22136.4660");
    EXPECT_EQ(AutoUseKeys::key(AutoUseKeys::Level::Port, "SN1", 0, 0, 7), "/AutoShare/SN1.7");
    // The highest 16-bit and 32-bit values print unsigned, and a non-ASCII serial is kept as it
    // is.
    EXPECT_EQ(AutoUseKeys::key(AutoUseKeys::Level::DevicePort, wxString(L"S\u00e9"), 65535, 0, 4294967295u),
              wxString(L"/AutoShare/S\u00e9.65535.0.4294967295"));
    // The Server and All levels ignore the numbers: one gives only the serial, the other a fixed
    // "All" key.
    EXPECT_EQ(AutoUseKeys::key(AutoUseKeys::Level::Server, "SN1", 1, 2, 3), "/AutoShare/SN1");
    EXPECT_EQ(AutoUseKeys::key(AutoUseKeys::Level::All, "SN1", 1, 2, 3), "/AutoShare/All");
}

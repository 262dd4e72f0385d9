/*
 * Table-driven checks of ConfigKeyGuard. They cover how configuration keys are normalised, which
 * IPC commands must arrive over the local socket so the sender's credentials are known, and which
 * hook and custom-command texts are refused for an untrusted origin. Each row runs under
 * SCOPED_TRACE, so a failure names its input. The last test builds serialized events through
 * StringPayload and SerializedEvent::parse, so the guard sees what the parser produces.
 */
#include <gtest/gtest.h>

#include "foundation/EventBus.h"
#include "foundation/StringPayload.h"
#include "ipc/ConfigKeyGuard.h"
#include "ipc/SerializedEvent.h"

TEST(ConfigKeyGuard, NormalisesKeysAsTheConfigurationResolvesThem) {
    struct Case {
        const char* key;
        const char* normalised;  // nullptr: refused
    };
    // A leading slash is added, runs of slashes and "." are collapsed, and ".." is resolved
    // without climbing above the root. A key that ends up empty ("/", "", "/a/..") or that holds a
    // control character is refused.
    const Case cases[] = {
        {"/General/Language", "/General/Language"},
        {"General/Language", "/General/Language"},
        {"//General///Language/", "/General/Language"},
        {"/General/./Language", "/General/Language"},
        {"/Test/../General/Language", "/General/Language"},
        {"/../../General/Language", "/General/Language"},
        {"/", nullptr},
        {"", nullptr},
        {"/a/..", nullptr},
        {"/a/b\nc", nullptr},
        {"/a/b\tc", nullptr},
        {"/a/b\x7f", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        wxString normalised;
        bool ok = ConfigKeyGuard::normalise(c.key, &normalised);
        EXPECT_EQ(ok, c.normalised != nullptr);
        // The extra c.normalised test avoids comparing against nullptr when normalise accepts a
        // key the table expects refused; the EXPECT above already reports that case.
        if (ok && c.normalised) {
            EXPECT_EQ(normalised, c.normalised);
        }
    }
}

TEST(ConfigKeyGuard, OnlyProtectedKeysSendTheSenderToTheSocket) {
    struct Case {
        const char* command;
        bool needsSocket;
    };
    // Keys are matched case-insensitively after normalising, as "/Test/../EVENTS/x" shows. Reads
    // of SSLCAFile, NexlumeHostname and NexlumeId stay open while writes to them need the socket.
    // NexlumePin needs the socket for reads and writes alike. EVT and CUSTOM EVENT need it only
    // when their text is a DRIVER or USER command or an onClient hook, and " ONCLIENTUNBIND.SN1="
    // shows that leading space and case do not hide a hook.
    const Case cases[] = {
        {"CONFIG_WRITE_STRING,/Events/PreBind,x", true},
        {"config_read_string,/events/PreBind", true},
        {"CONFIG_READ_BOOL,/Test/../EVENTS/x,1", true},
        {"CONFIG_READ_STRING,/General/PresavedPasswords", true},
        {"CONFIG_WRITE_STRING,/General/PresavedPasswords,", true},
        {"CONFIG_READ_STRING,/General/Language", false},
        {"CONFIG_READ_STRING,/Settings/Events", false},
        {"CONFIG_WRITE_STRING,/General/SSLCAFile,/tmp/ca.pem", true},
        {"CONFIG_WRITE_STRING,/Transport/SSLCAFile,/tmp/ca.pem", true},
        {"config_write_string,/general/./sslclientcert,/tmp/c.pem", true},
        {"CONFIG_WRITE_STRING,/General/SSLPort,7575", true},
        {"CONFIG_WRITE_INT,/General/SSLPort,7575", true},
        {"CONFIG_WRITE_STRING,/Transport/NexlumeHostname,evil.example", true},
        {"CONFIG_WRITE_STRING,/Transport/NexlumePort,53", true},
        {"CONFIG_WRITE_STRING,/Transport/NexlumeId,x", true},
        {"CONFIG_WRITE_STRING,/Transport/NexlumePin,x", true},
        {"CONFIG_READ_STRING,/Transport/NexlumePin", true},
        {"CONFIG_READ_LONG,/X/../Transport/NEXLUMEPIN,0", true},
        {"CONFIG_READ_STRING,/General/SSLCAFile", false},
        {"CONFIG_READ_STRING,/Transport/NexlumeHostname", false},
        {"CONFIG_READ_STRING,/Transport/NexlumeId", false},
        {"CONFIG_WRITE_STRING,/General/SSLReverseLookupPort,7000", false},
        {"LIST", false},
        {"EVT,<StringPayload eventId=\"63\"/>", false},
        {"EVT,<StringPayload eventId=\"63\" string=\"USER,traceMsgs=on\"/>", true},
        {"EVT,<StringPayload eventId=\"63\" string=\"driver,hello\"/>", true},
        {"EVT,<StringPayload eventId=\"63\" string=\"DRIVER,\"/>", true},
        {"EVT,<AddressConnIdStringPayload eventId=\"84\" address=\"7\" connectionId=\"1\" "
         "string=\"onClientBind=id\"/>", true},
        {"EVT,<StringPayload eventId=\"63\" string=\"driver,x\"", false},  // no XML: refused anyway
        {"CUSTOM EVENT,host.7,onClientBind=touch /tmp/x", true},
        {"custom event,host.7, ONCLIENTUNBIND.SN1=", true},
        {"CUSTOM EVENT,host.7,port=off", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(ConfigKeyGuard::needsPeerCredentials(c.command), c.needsSocket);
    }
}

TEST(ConfigKeyGuard, ClientHookChangesNeedATrustedSender) {
    struct Case {
        const char* name;
        const char* text;
        RequestOrigin origin;
        bool refused;
    };
    // Only onClient hooks are guarded; a server event or server handler such as onBind passes even
    // from an unknown origin. peer(65534) is a foreign user unless the test itself runs as uid
    // 65534.
    const Case cases[] = {
        {"hook from the pipes", "onClientBind=touch /tmp/x", RequestOrigin::unknown(), true},
        {"hook from another user", "onClientBindBefore=id", RequestOrigin::peer(65534), true},
        {"hook from the owner", "onClientBind=id", RequestOrigin::peer(::geteuid()), false},
        {"server event from the pipes", "port=on", RequestOrigin::unknown(), false},
        {"server handler from the pipes", "onBind=echo", RequestOrigin::unknown(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // checkClientHookChange returns an empty string to allow and a refusal message otherwise.
        EXPECT_EQ(!ConfigKeyGuard::checkClientHookChange(c.text, c.origin).empty(), c.refused);
    }
}

TEST(ConfigKeyGuard, CustomCommandsNeedATrustedSender) {
    struct Case {
        const char* name;
        const char* text;
        RequestOrigin origin;
        const char* refusal;  // nullptr: allowed
    };
    // The refusal text depends on the origin: an unknown origin gets
    // customCommandRefusedFromUnknownPeer and a known foreign uid gets
    // customCommandRefusedForPeer. The command word matches in any case ("Driver", "user"). A text
    // with no command word before a comma, such as "hello", is allowed.
    const Case cases[] = {
        {"driver command from the pipes", "driver,hello", RequestOrigin::unknown(),
         ConfigKeyGuard::customCommandRefusedFromUnknownPeer},
        {"driver command from another user", "DRIVER,hello", RequestOrigin::peer(65534),
         ConfigKeyGuard::customCommandRefusedForPeer},
        {"driver command from the owner", "Driver,hello", RequestOrigin::peer(::geteuid()), nullptr},
        {"client command from the pipes", "USER,traceMsgs=on", RequestOrigin::unknown(),
         ConfigKeyGuard::customCommandRefusedFromUnknownPeer},
        {"client command from another user", "user,traceMsgs=off", RequestOrigin::peer(65534),
         ConfigKeyGuard::customCommandRefusedForPeer},
        {"client command from the owner", "USER,traceMsgs=on", RequestOrigin::peer(::geteuid()), nullptr},
        {"no command from the pipes", "hello", RequestOrigin::unknown(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxString error;
        // The text goes through StringPayload::toXML and SerializedEvent::parse, so the guard
        // checks a parsed event. ASSERT_TRUE ends the row with the parser's error if parsing
        // fails.
        auto event = SerializedEvent::parse(StringPayload(c.text).toXML(EVT_CUSTOM_COMMAND), &error);
        ASSERT_TRUE(event) << error;
        // An empty string means allowed, so nullptr rows compare against "".
        EXPECT_EQ(ConfigKeyGuard::checkSerializedEvent(*event, c.origin), c.refusal ? c.refusal : "");
    }
}

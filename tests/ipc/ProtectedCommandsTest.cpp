// Which commands the one-shot sender carries over the local socket: the protected ones, hook changes,
// protected configuration keys, anything with a password, and anything with a line end.
#include <gtest/gtest.h>

#include "ipc/ProtectedCommands.h"

TEST(ProtectedCommands, SenderUsesTheSocketForProtectedAndSecretCommands) {
    struct Case {
        const char* command;
        bool socket;
    };
    // A USE goes by socket only with a non-empty third field, and words and commas match in any
    // case and spacing. EVT with eventId 81 or 82 does whatever its string. An EVT with eventId
    // 84, like CUSTOM EVENT, does only when its text names onClientBind. Unparsable EVT text and
    // eventId 58 do not. The two configuration keys shown do, /Test/Value does not, and a line end
    // always does.
    const Case cases[] = {
        {"VERSION", false},
        {"LIST", false},
        {"USE,hub.7", false},
        {"USE,hub.7,", false},
        {"USE,hub.7,secret", true},
        {"use , hub.7 , secret", true},
        {"DELETE_CONFIG_ON_EXIT", true},
        {"clear log", true},
        {"CUSTOM EVENT,hub.7,port=on", false},
        {"CUSTOM EVENT,hub.7,onClientBind=id", true},
        {"EVT,<AddressConnIdStringPayload eventId=\"82\" address=\"0\" connectionId=\"0\" string=\"\"/>", true},
        {"EVT,<AddressConnIdStringPayload eventId=\"82\" address=\"7\" connectionId=\"1\" string=\"pw\"/>", true},
        {"EVT,<AddressConnIdStringPayload eventId=\"81\" address=\"7\" connectionId=\"1\" string=\"pw\"/>", true},
        {"EVT,<AddressConnIdStringPayload eventId=\"84\" address=\"7\" connectionId=\"1\" string=\"onClientBind=x\"/>",
         true},
        {"EVT,<AddressConnIdStringPayload eventId=\"84\" address=\"7\" connectionId=\"1\" string=\"port=on\"/>", false},
        {"EVT,<QualifiedAddressPayload eventId=\"58\" address=\"7\" connectionId=\"1\"/>", false},
        {"EVT,not xml", false},
        {"CONFIG_WRITE_STRING,/General/PresavedPasswords,", true},
        {"CONFIG_READ_STRING,/Events/PreBind", true},
        {"CONFIG_READ_STRING,/Test/Value", false},
        {"HELLO\nWORLD", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Each command is converted from UTF-8 into a wxString before it is checked.
        EXPECT_EQ(ProtectedCommands::needsSocket(wxString::FromUTF8(c.command)), c.socket);
    }
}

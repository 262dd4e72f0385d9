// Which commands the program's entry sends itself: only ones that never need the local socket, so that the
// short way never carries a protected request or a password over the shared pipes.
#include <gtest/gtest.h>

#include "entry/PlainCommands.h"
#include "ipc/ProtectedCommands.h"

TEST(PlainCommands, OnlyCommandsThatNeedNoSocketArePlain) {
    struct Case {
        const char* command;
        bool plain;
    };
    const Case cases[] = {
        {"VERSION", true},
        {"is service", true},
        {"  GET CLIENT STATE  ", true},
        {"USE,hub.7", true},
        {"STOP USING, hub.7", true},
        {"MANUAL HUB ADD,host.example:7575", true},
        {"USE,hub.7,", false},  // no password, but the short way does not split fields
        {"USE,hub.7,secret", false},
        {"use , hub.7 , secret", false},
        {"DELETE_CONFIG_ON_EXIT", false},
        {"clear log", false},
        {"CUSTOM EVENT,hub.7,port=on", false},
        {"EVT,<QualifiedAddressPayload eventId=\"58\" address=\"7\" connectionId=\"1\"/>", false},
        {"CONFIG_READ_STRING,/Test/Value", false},
        {"HELLO\nWORLD", false},
        {"LIST\t", false},
        {"LIST,Gr\xC3\xBC\xC3\x9F", false},
        {"NO SUCH COMMAND", false},
        {"IS  SERVICE", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(PlainCommands::contains(c.command), c.plain);
        if (c.plain) {
            EXPECT_FALSE(ProtectedCommands::needsSocket(wxString::FromUTF8(c.command)));
        }
    }
}

TEST(PlainCommands, NoPlainKeywordNeedsTheSocketWhateverItsArguments) {
    const char* const arguments[] = {"", ",hub.7", ",hub.7,secret", ",/Events/PreBind,x", ",hub.7,onClientBind=id,x",
                                     ",<AddressConnIdStringPayload eventId=\"82\" string=\"pw\"/>"};
    for (const std::string& keyword : PlainCommands::keywords()) {
        for (const char* rest : arguments) {
            const std::string command = keyword + rest;
            SCOPED_TRACE(command);
            ASSERT_TRUE(PlainCommands::contains(command));
            EXPECT_FALSE(ProtectedCommands::needsSocket(wxString::FromUTF8(command.c_str())));
        }
    }
}

#include <gtest/gtest.h>

#include "ipc/ConfigKeyGuard.h"

TEST(ConfigKeyGuard, NormalisesKeysAsTheConfigurationResolvesThem) {
    struct Case {
        const char* key;
        const char* normalised;  // nullptr: refused
    };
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
    const Case cases[] = {
        {"CONFIG_WRITE_STRING,/Events/PreBind,x", true},
        {"config_read_string,/events/PreBind", true},
        {"CONFIG_READ_BOOL,/Test/../EVENTS/x,1", true},
        {"CONFIG_READ_STRING,/General/PresavedPasswords", true},
        {"CONFIG_WRITE_STRING,/General/PresavedPasswords,", false},
        {"CONFIG_READ_STRING,/General/Language", false},
        {"CONFIG_READ_STRING,/Settings/Events", false},
        {"LIST", false},
        {"EVT,<StringPayload eventId=\"63\"/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(ConfigKeyGuard::needsPeerCredentials(c.command), c.needsSocket);
    }
}

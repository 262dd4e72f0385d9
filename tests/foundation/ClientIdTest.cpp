/*
 * Checks the id built for the current user: a set SUDO_USER gives that name in both parts, while
 * an empty or unset one gives the first comma field of the user's GECOS entry and the login name
 * in parentheses.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "foundation/ClientId.h"

TEST(ClientId, CalcClientId) {
    const char* saved = std::getenv("SUDO_USER");
    const std::string savedValue = saved ? saved : "";
    setenv("SUDO_USER", "alice", 1);
    EXPECT_EQ(ClientId::calcClientId(), "alice (alice)");
    setenv("SUDO_USER", "", 1);
    const wxString id = ClientId::calcClientId();
    unsetenv("SUDO_USER");
    EXPECT_EQ(ClientId::calcClientId(), id);
    const struct passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(id.EndsWith(wxString(" (") + user->pw_name + ")")) << id;
    EXPECT_EQ(id, wxString(user->pw_gecos).BeforeFirst(',') + " (" + user->pw_name + ")");
    if (saved) setenv("SUDO_USER", savedValue.c_str(), 1);
}

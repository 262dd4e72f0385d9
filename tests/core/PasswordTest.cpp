/*
 * Tests saved device passwords in three parts. SavedPasswordList stores name and password pairs as
 * one comma-separated text with backslash escapes, and that text must survive a configuration
 * file. DevicePasswords keeps a newly saved password pending until handleBindSucceeded stores it
 * under the key "SN<server>.<address>", and it finds and forgets keys whatever their letter case.
 * The certificate-password prompt answers a waiting reply slot. The fixture binds the events when
 * it is built and unbinds them when it is destroyed; save posts an event and pumps the queue so
 * the handler has run before the test checks anything.
 */
#include <gtest/gtest.h>

#include "UseTestHost.h"
#include "core/ConfigStore.h"
#include "core/DeviceUsage.h"
#include "core/SavedPasswordList.h"
#include "foundation/EventBus.h"
#include "foundation/GetPasswordPayload.h"
#include "support/ChildProcess.h"
#include "support/StartedTimers.h"
#include "support/WxPrinters.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;
using testsupport::pumpPending;

namespace {
// Server 1 holds device 7 and its serial gives the "SN1" in the stored keys; server 5 is added
// with serial "SN5".
struct PasswordFixture {
    PasswordFixture() {
        testsupport::ensureApp();
        usage.passwords().bindEvents();
        host.addServer(1);
        host.addDevice(1, 7);
        host.addServer(5, "SN5");
    }
    // The destructor body runs before any member is destroyed, so the events are unbound while
    // usage still exists.
    ~PasswordFixture() { usage.passwords().unbindEvents(); }
    void save(uint32_t address, uint16_t connectionId, const wxString& password) {
        Bus::post<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(AddressConnIdStringPayload(address, connectionId, password));
        // The event is only queued by post; without this pump neither the mirror nor the stored
        // text would have changed yet.
        pumpPending();
    }
    wxString stored() { return host.app.get(DevicePasswords::configKey); }
    DevicePasswords& passwords() { return usage.passwords(); }

    UseTestHost host;
    testsupport::StartedTimers timers;
    // Members are built in declaration order, so host and timers already exist when usage takes
    // them.
    DeviceUsage usage{host, timers, 10ms, 5s};
};
}  // namespace

TEST(SavedPasswordList, ReadsThePlainFormAndEscapesWhatWouldBreakIt) {
    struct Case { const char* text; std::vector<std::pair<const char*, const char*>> pairs; };
    // An odd count of fields gives the last name an empty password, as in "SN1.7,pw,SN1.8". Only
    // "\,", "\\" and "\$" are unescaped, so "x\,y\\z\$" reads as "x,y\z$".
    const Case cases[] = {
        {"", {}},
        {"SN1.7,pw", {{"SN1.7", "pw"}}},
        {"SN1.7,pw,SN1.8", {{"SN1.7", "pw"}, {"SN1.8", ""}}},
        {"a.1,,b.2,x", {{"a.1", ""}, {"b.2", "x"}}},
        {"a.1,c:\\dir", {{"a.1", "c:\\dir"}}},  // a backslash before another character stays
        {"a.1,x\\,y\\\\z\\$", {{"a.1", "x,y\\z$"}}},
    };
    for (const Case& c : cases) {
        auto list = SavedPasswordList::parse(c.text);
        ASSERT_EQ(list.pairs().size(), c.pairs.size()) << c.text;
        for (size_t i = 0; i < c.pairs.size(); ++i) {
            EXPECT_EQ(list.pairs()[i].first, c.pairs[i].first) << c.text;
            EXPECT_EQ(list.pairs()[i].second, c.pairs[i].second) << c.text;
        }
    }
    SavedPasswordList list;
    // The name and the password both need escaping: the comma, the backslash and the dollar each
    // get a backslash in front.
    list.put("q,1.7", "a,b\\c$HOME");
    list.put("SN1.8", "plain");
    // Parsing the formatted text must give back exactly the pairs that went in.
    EXPECT_EQ(list.format(), "q\\,1.7,a\\,b\\\\c\\$HOME,SN1.8,plain");
    EXPECT_EQ(SavedPasswordList::parse(list.format()).pairs(), list.pairs());
    // put returns true only when something changes. A name that matches apart from letter case
    // replaces the pair where it stands, so the list keeps two pairs and index 1 holds the new
    // value.
    EXPECT_TRUE(list.put("sn1.8", "new"));  // replaces the pair whatever the name's case
    EXPECT_FALSE(list.put("SN1.8", "new"));
    EXPECT_EQ(list.pairs().size(), 2u);
    EXPECT_EQ(list.pairs()[1].second, "new");
}

TEST(SavedPasswordList, SurvivesTheConfigurationFile) {
    testsupport::TempDir dir;
    // These passwords hold a comma, backslashes (one of them last), a dollar, quotes and a
    // semicolon, any of which a careless write or read of the file could change.
    const wxString passwords[] = {"a,b", "back\\slash", "$HOME", "\\$x", "tr\"ick;'y", "end\\"};
    SavedPasswordList list;
    for (size_t i = 0; i < std::size(passwords); ++i) list.put(wxString::Format("SN1.%zu", i), passwords[i]);
    {
        // This store goes out of scope before the second one opens the same file, so the text
        // checked below is read back from the file.
        ConfigStore config;
        wxString log;
        config.open(dir.file("qv.ini"), &log);
        ASSERT_TRUE(config.writeString("/General/PresavedPasswords", list.format()));
    }
    ConfigStore config;
    wxString log, text;
    config.open(dir.file("qv.ini"), &log);
    ASSERT_TRUE(config.readString("/General/PresavedPasswords", &text));
    auto read = SavedPasswordList::parse(text);
    ASSERT_EQ(read.pairs().size(), std::size(passwords));
    for (size_t i = 0; i < std::size(passwords); ++i) EXPECT_EQ(read.pairs()[i].second, passwords[i]);
}

TEST(DevicePasswords, APasswordWaitsForTheBindSuccessThenReplacesTheOldOne) {
    PasswordFixture f;
    f.save(7, 1, "first");
    f.save(7, 1, "second");
    // Two saves for the same device before success leave one pending entry, and nothing is stored
    // yet.
    ASSERT_EQ(f.host.mirror.pendingDevicePasswords.size(), 1u);
    EXPECT_EQ(f.stored(), "");
    f.passwords().handleBindSucceeded(7, 1);
    EXPECT_EQ(f.stored(), "SN1.7,second");
    EXPECT_TRUE(f.host.mirror.pendingDevicePasswords.empty());
    // Saving the same password again and succeeding leaves the stored text as it was.
    f.save(7, 1, "second");
    f.passwords().handleBindSucceeded(7, 1);
    EXPECT_EQ(f.stored(), "SN1.7,second");
    f.save(7, 1, "sec");  // a leading part of the old password is a new password too
    f.passwords().handleBindSucceeded(7, 1);
    EXPECT_EQ(f.stored(), "SN1.7,sec");
    f.save(9, 2, "nowhere");  // its server is not in the mirror: dropped at success, nothing stored
    f.passwords().handleBindSucceeded(9, 2);
    EXPECT_EQ(f.stored(), "SN1.7,sec");
    EXPECT_TRUE(f.host.mirror.pendingDevicePasswords.empty());
}

TEST(DevicePasswords, LookupAndForgetIgnoreCase) {
    PasswordFixture f;
    // The first key is lower case on purpose; the lookup for address 7 on connection 1 still finds
    // it.
    f.host.app.set(DevicePasswords::configKey, "sn1.7,pw,SN5.0,five,SN1.8,eight");
    EXPECT_EQ(f.passwords().getPresavedDevicePassword(7, 1), "pw");
    EXPECT_EQ(f.passwords().getPresavedDevicePassword(9, 1), "");
    EXPECT_EQ(f.passwords().getPresavedDevicePassword(7, 4), "");  // server not in the mirror
    f.save(7, 1, "pending");
    f.save(7, 1, "");  // forget one device: its pending and its saved password
    EXPECT_TRUE(f.host.mirror.pendingDevicePasswords.empty());
    EXPECT_EQ(f.stored(), "SN5.0,five,SN1.8,eight");
    f.save(0, 5, "");  // address 0 on connection 5 is one device
    EXPECT_EQ(f.stored(), "SN1.8,eight");
    f.save(8, 1, "");
    EXPECT_EQ(f.stored(), "");
    // After the last pair is forgotten, the key still reads successfully and holds empty text.
    wxString value;
    EXPECT_TRUE(f.host.app.configReadString(DevicePasswords::configKey, &value));

    f.host.app.set(DevicePasswords::configKey, "SN1.7,a,SN1.8,b");
    f.save(8, 1, "pending");
    f.save(0, 0, "");  // forget all
    EXPECT_EQ(f.stored(), "");
    EXPECT_TRUE(f.host.mirror.pendingDevicePasswords.empty());
}

TEST(DevicePasswords, CertificatePasswordPromptAnswersOrCancelsTheWaitingThread) {
    PasswordFixture f;
    // ask sets the answer the test host will give, posts a synchronous request with a reply slot,
    // and pumps. The slot must already be filled, so waitFor(0ms) returns at once: the typed text,
    // or nullopt for a cancelled prompt.
    auto ask = [&](std::optional<wxString> typed) {
        f.host.passwordAnswer = typed;
        auto reply = std::make_shared<ReplySlot<wxString>>();
        Bus::post<EVT_SYNCHRONOUS_GET_PASSWORD>(GetPasswordPayload("Enter the SSL certificate password:", reply));
        pumpPending();
        EXPECT_TRUE(reply->isDone());
        return reply->waitFor(0ms);
    };
    EXPECT_EQ(ask(wxString("s3cret")), wxString("s3cret"));
    EXPECT_EQ(ask(std::nullopt), std::nullopt);
    // Each ask shows the prompt once.
    EXPECT_EQ(f.host.passwordPrompts, 2);
}

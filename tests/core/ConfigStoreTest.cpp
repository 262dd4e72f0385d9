/*
 * Checks ConfigStore against real INI files in a temporary directory. Keys match in any letter
 * case and values expand environment variables. Writes marked as not saving wait for the next
 * saving write, and a saving write that changes nothing leaves the file in place. Group reads give
 * only direct entries. After each write, the usage figures the store keeps match those of a fresh
 * store opened on the flushed file.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "core/ConfigStore.h"
#include "support/ChildProcess.h"
#include "support/WxTestApp.h"

using testsupport::TempDir;

TEST(ConfigStore, KeysIgnoreCaseAndValuesExpandEnvironment) {
    TempDir dir;
    std::string path = dir.file("c.ini");
    // The file holds the variable unexpanded. setenv runs before open, and the read returns the
    // expanded path.
    testsupport::writeFile(path, "[General]\nHookDir=$QV_CONFIG_TEST_VAR/hooks\n"
                                 "Number=42\nFlag=1\n");
    testsupport::ensureApp();
    setenv("QV_CONFIG_TEST_VAR", "/opt/x", 1);
    ConfigStore store;
    wxString line;
    store.open(path, &line);
    // Section and key both match in any letter case.
    EXPECT_EQ(store.readString("/general/hookdir", "none"), "/opt/x/hooks");
    EXPECT_EQ(store.readInt("/General/number", 0), 42);
    EXPECT_TRUE(store.readBool("/General/FLAG", false));
    // Missing keys give back the passed default.
    EXPECT_EQ(store.readLong("/General/Missing", 7), 7);
    EXPECT_FALSE(store.readBool("/General/Missing", false));
}

TEST(ConfigStore, DelayedIntWriteReachesFileAtNextFlush) {
    TempDir dir;
    testsupport::ensureApp();
    std::string path = dir.file("c.ini");
    ConfigStore store;
    wxString line;
    store.open(path, &line);
    // false means not saved: the key stays out of the file until the next saving write, here
    // writeString, which writes both.
    ASSERT_TRUE(store.writeInt("/General/Delayed", 5, false));
    EXPECT_EQ(testsupport::readFile(path).find("Delayed"), std::string::npos);
    ASSERT_TRUE(store.writeString("/General/Name", "x"));
    EXPECT_NE(testsupport::readFile(path).find("Delayed=5"), std::string::npos);
}

// A saving write of what a key holds already writes no file (the file is replaced whole on each save, so its
// inode tells), unless unsaved writes wait: then they are saved.
TEST(ConfigStore, AWriteThatChangesNothingSavesNothing) {
    TempDir dir;
    testsupport::ensureApp();
    const std::string path = dir.file("c.ini");
    ConfigStore store;
    wxString line;
    store.open(path, &line);
    // The file's inode, or 0 if it is missing. Each save replaces the file whole, so a new inode
    // means a save happened.
    const auto inode = [&] {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    ASSERT_TRUE(store.writeString("/AutoShare/SN1.7", "0"));
    ASSERT_TRUE(store.writeBool("/General/Flag", true));
    ASSERT_TRUE(store.writeInt("/General/Count", 3, true));
    const ino_t saved = inode();
    ASSERT_NE(saved, ino_t(0));
    // Rewriting the same values still returns true, but the inode stays the same.
    EXPECT_TRUE(store.writeString("/AutoShare/SN1.7", "0"));
    EXPECT_TRUE(store.writeBool("/General/Flag", true));
    EXPECT_TRUE(store.writeInt("/General/Count", 3, true));
    EXPECT_EQ(inode(), saved) << "a write that changes nothing replaced the file";
    // A pending unsaved write makes the next saving write save, even though that write's own value
    // is unchanged.
    ASSERT_TRUE(store.writeStringUnsaved("/General/Later", "x"));
    EXPECT_TRUE(store.writeString("/AutoShare/SN1.7", "0"));
    EXPECT_NE(testsupport::readFile(path).find("Later=x"), std::string::npos) << "the unsaved write waits no more";
    const ino_t again = inode();
    EXPECT_TRUE(store.writeString("/AutoShare/SN1.7", "1"));
    EXPECT_NE(inode(), again);
    EXPECT_NE(testsupport::readFile(path).find("SN1.7=1"), std::string::npos);
}

TEST(ConfigStore, GroupReadGivesTheDirectEntriesAsReadsDo) {
    TempDir dir;
    std::string path = dir.file("c.ini");
    // [AutoShare/Deeper] is a subgroup, so its X is not among the direct entries. SN1.7's value is
    // expanded as a read would be.
    testsupport::writeFile(path, "[AutoShare]\nAll=0\nSN1.7=$QV_CONFIG_GROUP_VAR\n[AutoShare/Deeper]\nX=1\n"
                                 "[General]\nName=n\n");
    testsupport::ensureApp();
    setenv("QV_CONFIG_GROUP_VAR", "1", 1);
    ConfigStore store;
    wxString line;
    store.open(path, &line);
    std::vector<std::pair<wxString, wxString>> entries;
    store.readGroup("/autoshare", &entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], std::make_pair(wxString("All"), wxString("0")));
    EXPECT_EQ(entries[1], std::make_pair(wxString("SN1.7"), wxString("1")));
    EXPECT_EQ(store.readString("/General/Name", ""), "n");  // the reads' path is back at the root
    // For a missing group the vector is emptied, not left holding the two earlier entries.
    store.readGroup("/Missing", &entries);
    EXPECT_TRUE(entries.empty());
}

// What the configuration holds is counted once and then kept up to date by the writes; every spelling of a
// key and every kind of write ends with the same figures as a count afresh of the same file.
TEST(ConfigStore, UsageFollowsEveryWriteAsACountAfreshWould) {
    TempDir dir;
    testsupport::ensureApp();
    const std::string path = dir.file("c.ini");
    testsupport::writeFile(path, "[General]\nName=n\nHome=$HOME\n[AutoShare/Deeper]\nX=1\n");
    ConfigStore store;
    wxString line;
    store.open(path, &line);
    Application::ConfigUsage usage;
    ASSERT_TRUE(store.usage("/General/Home", &usage));
    EXPECT_EQ(usage.entries, 3u);
    // The count joins each full key path with its stored value, unexpanded: "/General/Name"+"n" is
    // 14, "/General/Home"+"$HOME" is 18, and "/AutoShare/Deeper/X"+"1" is 20, for 52 in all.
    EXPECT_EQ(usage.bytes, std::string("/General/Namen/General/Home$HOME/AutoShare/Deeper/X1").size());
    EXPECT_TRUE(usage.keyExists);
    EXPECT_EQ(usage.keyBytes, 5u) << "as stored, not expanded";

    struct Step {
        const char* name;
        std::function<void()> write;
    };
    // The steps run in order on one store, each building on the last. The case variant
    // "/general/NAME" and the spelling "/New//./Odd" must count as the keys they name.
    const Step steps[] = {
        {"a new key", [&] { store.writeString("/New/Key", "value"); }},
        {"a longer value", [&] { store.writeString("/General/Name", "a longer name"); }},
        {"a key in other case", [&] { store.writeString("/general/NAME", "x"); }},
        {"a flag", [&] { store.writeBool("/New/Flag", true); }},
        {"a number, not saved", [&] { store.writeInt("/New/Number", -1234, false); }},
        {"unsaved text", [&] { store.writeStringUnsaved("/New/Later", "soon"); }},
        {"a key spelled otherwise", [&] { store.writeString("/New//./Odd", "o"); }},
        {"a removed entry", [&] { store.deleteEntry("/New/Key"); }},
        {"a removed group", [&] { store.deleteGroup("/AutoShare"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.write();
        Application::ConfigUsage kept;
        // The kept figures are read before the flush. The flush then brings every write, the
        // unsaved ones too, to the file for the fresh store to count.
        ASSERT_TRUE(store.usage("/New/Later", &kept));
        store.flush();
        ConfigStore fresh;
        fresh.open(path, &line);
        Application::ConfigUsage counted;
        ASSERT_TRUE(fresh.usage("/New/Later", &counted));
        EXPECT_EQ(kept.entries, counted.entries);
        EXPECT_EQ(kept.bytes, counted.bytes);
        EXPECT_EQ(kept.keyExists, counted.keyExists);
        EXPECT_EQ(kept.keyBytes, counted.keyBytes);
    }
}

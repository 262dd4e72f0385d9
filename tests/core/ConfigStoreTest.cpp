#include <cstdlib>

#include <gtest/gtest.h>

#include "core/ConfigStore.h"
#include "support/ChildProcess.h"
#include "support/WxTestApp.h"

using testsupport::TempDir;

TEST(ConfigStore, KeysIgnoreCaseAndValuesExpandEnvironment) {
    TempDir dir;
    std::string path = dir.file("c.ini");
    testsupport::writeFile(path, "[General]\nHookDir=$QV_CONFIG_TEST_VAR/hooks\n"
                                 "Number=42\nFlag=1\n");
    testsupport::ensureApp();
    setenv("QV_CONFIG_TEST_VAR", "/opt/x", 1);
    ConfigStore store;
    wxString line;
    store.open(path, &line);
    EXPECT_EQ(store.readString("/general/hookdir", "none"), "/opt/x/hooks");
    EXPECT_EQ(store.readInt("/General/number", 0), 42);
    EXPECT_TRUE(store.readBool("/General/FLAG", false));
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
    ASSERT_TRUE(store.writeInt("/General/Delayed", 5, false));
    EXPECT_EQ(testsupport::readFile(path).find("Delayed"), std::string::npos);
    ASSERT_TRUE(store.writeString("/General/Name", "x"));
    EXPECT_NE(testsupport::readFile(path).find("Delayed=5"), std::string::npos);
}

TEST(ConfigStore, GroupReadGivesTheDirectEntriesAsReadsDo) {
    TempDir dir;
    std::string path = dir.file("c.ini");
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
    store.readGroup("/Missing", &entries);
    EXPECT_TRUE(entries.empty());
}

// Taking away a directory tree another user left at an endpoint path: the path is free at once, the tree is
// removed without following a link out of it, and a tree too large for the limits stays in the private
// directory it was moved to, reported, instead of costing unbounded time.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ipc/TreeRemoval.h"
#include "support/ChildProcess.h"

using testsupport::TempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {
struct TreeCase {
    const char* name;
    int files;   // files at the top of the tree
    int depth;   // nested directories below it, one file in each
    TreeRemoval::Limits limits;
    bool whole;
};
void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }
class TreeRemovalTest : public ::testing::TestWithParam<TreeCase> {};

// The names in `dir` that begin with `prefix`.
std::vector<std::string> entriesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) found.push_back(e->d_name);
        ::closedir(d);
    }
    return found;
}
}  // namespace

TEST_P(TreeRemovalTest, FreesThePathAndRemovesTheTreeWithinItsLimits) {
    const TreeCase& c = GetParam();
    TempDir dir;
    const std::string outside = dir.file("precious");
    writeFile(outside, "kept\n");
    const std::string tree = dir.file("q_ipc");
    ASSERT_EQ(::mkdir(tree.c_str(), 0777), 0);
    for (int i = 0; i < c.files; ++i) writeFile(tree + "/f" + std::to_string(i), "x");
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.path().c_str(), (tree + "/dirlink").c_str()), 0);
    std::string level = tree;
    for (int i = 0; i < c.depth; ++i) {
        level += "/d";
        ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
        writeFile(level + "/f", "x");
    }

    const TreeRemoval::Outcome outcome = TreeRemoval::takeAway(tree, c.limits);
    EXPECT_TRUE(outcome.freed);
    struct stat st;
    EXPECT_NE(::lstat(tree.c_str(), &st), 0) << "the path is free";
    EXPECT_EQ(outcome.whole, c.whole);
    EXPECT_EQ(readFile(outside), "kept\n") << "no link was followed";
    const std::vector<std::string> left = entriesStartingWith(dir.path(), "q_ipc.removing.");
    if (c.whole) {
        EXPECT_TRUE(left.empty());
        EXPECT_EQ(outcome.removed, size_t(c.files + 2 * c.depth + 3));  // the links and the tree itself
    } else {
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(outcome.leftIn, dir.file(left[0]));
        EXPECT_LE(outcome.removed, c.limits.entries);
        struct stat kept;
        ASSERT_EQ(::lstat(outcome.leftIn.c_str(), &kept), 0);
        EXPECT_EQ(kept.st_mode & 07777, 0700u) << "what is left stays where nobody else can reach it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TreeRemovalTest,
    ::testing::Values(TreeCase{"SmallTreeGoesWhole", 20, 5, TreeRemoval::Limits{}, true},
                      TreeCase{"TooManyNodesStayInThePrivateDirectory", 200, 0, TreeRemoval::Limits{50, 64}, false},
                      TreeCase{"TooDeepStaysInThePrivateDirectory", 1, 20, TreeRemoval::Limits{65536, 8}, false}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

TEST(TreeRemoval, ADirectoryThatCannotBeMovedIsReportedAndLeftAlone) {
    TempDir dir;
    const TreeRemoval::Outcome outcome = TreeRemoval::takeAway(dir.file("missing"));
    EXPECT_FALSE(outcome.freed);
    EXPECT_NE(outcome.error, 0);
    EXPECT_TRUE(entriesStartingWith(dir.path(), "missing.removing.").empty());
}

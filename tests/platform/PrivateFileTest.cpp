/*
 * Checks that PrivateFile::replace writes the given text over a file of the current user and
 * leaves its permission bits at 0600, even when the old copy was readable by others. It must
 * refuse a symlink, a dangling symlink, a directory and, when run as root, a file given to another
 * uid. On refusal it returns false with a non-empty error and leaves the target's contents, the
 * link and the missing path as they were.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/PrivateFile.h"
#include "support/ChildProcess.h"

using testsupport::readFile;
using testsupport::writeFile;

namespace {
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}
}  // namespace

TEST(PrivateFile, ReplacesOurOwnFileWithAPrivateOne) {
    testsupport::TempDir dir;
    const std::string path = dir.file("capture.log");
    std::string error;
    ASSERT_TRUE(PrivateFile::replace(path, "first\n", &error)) << error;
    // Masking with 07777 drops the file-type bits, so only permission, setuid, setgid and sticky
    // bits are compared.
    EXPECT_EQ(modeOf(path) & 07777, 0600u);
    ::chmod(path.c_str(), 0644);  // an old file of ours, readable by others
    ASSERT_TRUE(PrivateFile::replace(path, "second\n", &error)) << error;
    EXPECT_EQ(readFile(path), "second\n");
    EXPECT_EQ(modeOf(path) & 07777, 0600u);
}

TEST(PrivateFile, LeavesLinksAndDirectoriesAlone) {
    testsupport::TempDir dir;
    const std::string target = dir.file("target"), link = dir.file("link"), dangling = dir.file("dangling"),
                      folder = dir.file("folder");
    writeFile(target, "precious\n");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("nothing").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Each of the three kinds must be refused with an explanation.
    for (const std::string& path : {link, dangling, folder}) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_FALSE(PrivateFile::replace(path, "capture\n", &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(readFile(target), "precious\n");
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
    EXPECT_EQ(modeOf(dir.file("nothing")), 0u) << "nothing is created through a dangling link";
}

TEST(PrivateFile, LeavesAnotherUsersFileAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    testsupport::TempDir dir;
    const std::string path = dir.file("theirs");
    writeFile(path, "theirs\n");
    // Changing a file's owner needs root, hence the skip above.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_FALSE(PrivateFile::replace(path, "capture\n", &error));
    EXPECT_EQ(readFile(path), "theirs\n");
}

/*
 * Checks RegularFile::read against kinds of path. For a regular file no larger than the limit, it
 * returns an empty wxString and the output holds the file's bytes. Otherwise it returns the reason
 * as text and leaves the output empty. Each ReadCase builds its path through make, gives the limit
 * and the failure text expected, and its name becomes the test's suffix.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/RegularFile.h"
#include "support/ChildProcess.h"

using testsupport::writeFile;

namespace {
struct ReadCase {
    const char* name;
    // Creates whatever sits at the path; the Missing case creates nothing.
    void (*make)(const std::string& path);
    // The content is 28 bytes, so a limit of 28 passes and 27 fails: the limit is inclusive.
    size_t limit;
    const char* failure;  // "" when the read succeeds
};
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }
class RegularFileRead : public ::testing::TestWithParam<ReadCase> {};
}  // namespace

// A FIFO with no writer, a directory or a device is refused at once, without reading from it.
TEST_P(RegularFileRead, ReadsOnlyARegularFileWithinItsLimit) {
    const ReadCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("ca.pem");
    c.make(path);
    // Pre-filled so the test shows read replaces the output on success and clears it on failure.
    std::string bytes = "left over";
    const wxString failure = RegularFile::read(wxString::FromUTF8(path), c.limit, &bytes);
    EXPECT_EQ(failure.utf8_string(), c.failure);
    EXPECT_EQ(bytes, failure.empty() ? "-----BEGIN CERTIFICATE-----\n" : "");
}

// Device makes a symlink to /dev/zero, which must be refused as not a regular file; Missing
// expects the system's own error text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RegularFileRead,
    ::testing::Values(
        ReadCase{"RegularFile", [](const std::string& p) { writeFile(p, "-----BEGIN CERTIFICATE-----\n"); }, 1024, ""},
        ReadCase{"AtTheLimit", [](const std::string& p) { writeFile(p, "-----BEGIN CERTIFICATE-----\n"); }, 28, ""},
        ReadCase{"OverTheLimit", [](const std::string& p) { writeFile(p, "-----BEGIN CERTIFICATE-----\n"); }, 27,
                 "it is larger than 27 bytes"},
        ReadCase{"FifoWithoutWriter", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 1024,
                 "it is not a regular file"},
        ReadCase{"Directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, 1024,
                 "it is not a regular file"},
        ReadCase{"Device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }, 1024,
                 "it is not a regular file"},
        ReadCase{"Missing", [](const std::string&) {}, 1024, "No such file or directory"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

/*
 * Checks versionLessThan on dotted versions, including short, long, empty, signed and non-numeric
 * ones.
 */
#include <gtest/gtest.h>

#include "foundation/DottedVersion.h"

TEST(DottedVersion, VersionLessThan) {
    struct Case { const char* a; const char* b; bool expected; };
    // A short version is filled out by repeating its last part, so 7 compares as 7.7.7: below
    // 7.7.8, and equal to, so not below, 7.7.7.
    const Case cases[] = {
        {"4.3.8", "4.3.10", true}, {"4.10.0", "4.9.9", false}, {"4.3", "4.3.8", true},  // 4.3 reads 4.3.3
        {"4.3.8", "4.3.8", false}, {"3.9.9", "4.0.0", true},   {"5.0.0", "4.9.9", false},
        {"7", "7.7.8", true},      {"7", "7.7.7", false},      {"1.2.3.4", "1.2.5", true},  // 1.2.3.4 reads 1.2.4
        {"", "0.0.1", true},       {"x.y.z", "0.0.0", false},  {"-1.0.0", "0.0.0", true},
        {" 4.3.8", "4.3.9", true}, {"4.3.8b", "4.3.9", true},
    };
    for (const Case& c : cases) EXPECT_EQ(DottedVersion::versionLessThan(c.a, c.b), c.expected) << c.a << " < " << c.b;
}

// Base58 of rendezvous ids and PINs: fixed-width decoding with its refusals, checked against python3-base58.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Base58.h"
#include "support/PythonOracle.h"

namespace {
struct DecodeCase {
    const char* name;
    const char* text;
    size_t width;
    bool ok;
    std::vector<uint8_t> bytes;  // expected field when ok
};
// PrintTo and caseName give each instance its `name`, in failure messages and in the test's own
// name.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

std::string caseName(const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; }
}  // namespace

class Base58Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base58Decode, FixedWidthField) {
    const DecodeCase& c = GetParam();
    // Filled with 0xEE first, so the check shows that a refusal clears the whole field rather than
    // leaving it half written.
    std::vector<uint8_t> out(c.width, 0xEE);
    EXPECT_EQ(Base58::decode(c.text, out.data(), out.size()), c.ok);
    EXPECT_EQ(out, c.ok ? c.bytes : std::vector<uint8_t>(c.width, 0));  // a refusal leaves zeros
}

// Worked example: "2a" is 1 × 58 + 33 = 91 = 0x5B, written at the field's end; each leading "1" is
// a zero byte, so "11111" asks five zeros of a four-byte field and is refused, as is a value one
// past the width's maximum, a character outside the alphabet, or an empty string.
INSTANTIATE_TEST_SUITE_P(
    Strings, Base58Decode,
    ::testing::Values(
        DecodeCase{"OneZeroByte", "1", 4, true, {0, 0, 0, 0}},
        DecodeCase{"LeadingOnesAreZeroBytes", "112", 4, true, {0, 0, 0, 1}},
        DecodeCase{"ShortValueZeroFilledAtFront", "2a", 4, true, {0, 0, 0, 0x5B}},
        DecodeCase{"PinMaximum", "7YXq9G", 4, true, {0xFF, 0xFF, 0xFF, 0xFF}},
        DecodeCase{"PinOverflowByOne", "7YXq9H", 4, false, {}},
        DecodeCase{"PinTooManyLeadingOnes", "11111", 4, false, {}},
        DecodeCase{"IdMaximum", "YcVfxkQb6JRzqk5kF2tNLv", 16, true, std::vector<uint8_t>(16, 0xFF)},
        DecodeCase{"IdOverflow", "YcVfxkQb6JRzqk5kF2tNLw", 16, false, {}},
        DecodeCase{"ZeroRefused", "2j0", 4, false, {}},
        DecodeCase{"CapitalORefused", "2jO", 4, false, {}},
        DecodeCase{"CapitalIRefused", "I2j", 4, false, {}},
        DecodeCase{"SmallLRefused", "2lj", 4, false, {}},
        DecodeCase{"DashRefused", "2-j", 4, false, {}},
        DecodeCase{"EmptyRefused", "", 4, false, {}}),
    caseName);

TEST(Base58, AgreesWithPythonBase58BothWays) {
    // A fixed seed keeps the 40 values the same on every run; odd indices make 16-byte values,
    // even ones 4-byte values, and i mod 4 sets how many leading bytes are zero.
    std::mt19937 rng(25);
    std::vector<std::vector<uint8_t>> values;
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> value(i % 2 ? 16 : 4);
        for (auto& byte : value) byte = uint8_t(rng());
        for (int z = 0; z < i % 4; ++z) value[size_t(z)] = 0;  // leading zero bytes
        values.push_back(value);
    }
    // One python line per value, so the script's output lines pair with `values` by position.
    std::ostringstream script;
    script << "import base58\n";
    for (const auto& value : values)
        script << "print(base58.b58encode(bytes.fromhex('" << PythonOracle::hex(value.data(), value.size())
               << "')).decode())\n";
    const std::vector<std::string> expected = PythonOracle::run(script.str());
    // Any other line count, such as none when the module is missing, skips the test rather than
    // failing it.
    if (expected.size() != values.size()) GTEST_SKIP() << "python3-base58 not available";
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(Base58::encode(values[i].data(), values[i].size()), expected[i]);
        std::vector<uint8_t> decoded(values[i].size());
        ASSERT_TRUE(Base58::decode(expected[i], decoded.data(), decoded.size())) << expected[i];
        EXPECT_EQ(decoded, values[i]);
    }
}

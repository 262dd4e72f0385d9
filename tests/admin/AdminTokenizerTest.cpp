// The script's string tokenizer gives the tokens the toolkit's own tokenizer gives in its default mode (the
// toolkit's is the oracle, on a table of texts and on random ones), and goes through a text with a long
// delimiter set, or a long run of delimiters, in one pass.
#include "admin/AdminTokenizer.h"

#include <gtest/gtest.h>
#include <wx/tokenzr.h>

#include <random>
#include <string>

namespace {

// Every token, each in brackets, as a script's loop of HasMoreTokens and GetNextToken collects them.
std::wstring ours(const std::wstring& text, const std::wstring& delimiters) {
    AdminTokenizer tokenizer(text, delimiters);
    std::wstring all;
    while (tokenizer.hasMoreTokens()) all += L"[" + tokenizer.nextToken() + L"]";
    return all + L"|" + tokenizer.nextToken();  // and what one more call gives
}

std::wstring toolkit(const std::wstring& text, const std::wstring& delimiters) {
    wxStringTokenizer tokenizer(wxString(text), wxString(delimiters), wxTOKEN_DEFAULT);
    std::wstring all;
    while (tokenizer.HasMoreTokens()) all += L"[" + tokenizer.GetNextToken().ToStdWstring() + L"]";
    return all + L"|" + tokenizer.GetNextToken().ToStdWstring();
}

struct TokenCase {
    const char* name;
    const wchar_t* text;
    const wchar_t* delimiters;
};
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class AdminTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(AdminTokens, AsTheToolkitGivesThem) {
    EXPECT_EQ(ours(GetParam().text, GetParam().delimiters), toolkit(GetParam().text, GetParam().delimiters));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AdminTokens,
    ::testing::Values(TokenCase{"EmptyBetween", L"a,,b", L","}, TokenCase{"WhiteSpaceRuns", L"  a  b ", L" "},
                      TokenCase{"WhiteSpaceAndTabs", L"a\t \nb", L" \t\n"}, TokenCase{"OnlyDelimiters", L",,,", L","},
                      TokenCase{"OnlyWhiteSpace", L"   ", L" "}, TokenCase{"LeadingDelimiter", L",a", L","},
                      TokenCase{"TrailingDelimiter", L"a,", L","}, TokenCase{"EmptyText", L"", L","},
                      TokenCase{"NoDelimiters", L"a b", L""}, TokenCase{"MixedSet", L"a; b;;c ", L"; "},
                      TokenCase{"WideDelimiter", L"a\u00e9b\u4e2dc", L"\u4e2d\u00e9"},
                      TokenCase{"WideWhiteSpace", L"a\u3000\u3000b", L"\u3000"}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

TEST(AdminTokenizer, GivesTheToolkitsTokensForRandomTexts) {
    std::mt19937 random(7);
    const std::wstring letters = L"ab ,;\t\u00e9";
    auto some = [&](size_t most) {
        std::wstring text;
        for (size_t n = random() % (most + 1); n > 0; --n) text += letters[random() % letters.size()];
        return text;
    };
    for (int round = 0; round < 2000; ++round) {
        const std::wstring text = some(12);
        const std::wstring delimiters = some(3);
        ASSERT_EQ(ours(text, delimiters), toolkit(text, delimiters)) << round;
    }
}

// A long set of delimiters and a long run of them: each character is looked at a bounded number of times,
// so these end in a moment (the toolkit's own tokenizer goes through the whole set for each character).
TEST(AdminTokenizer, GoesThroughALongTextOnce) {
    std::wstring delimiters;
    for (wchar_t c = 0x100; c < 0x100 + 500000; ++c) delimiters += c;
    AdminTokenizer many(std::wstring(1u << 20, L'a') + L"\u0100b", delimiters);
    EXPECT_EQ(many.nextToken(), std::wstring(1u << 20, L'a'));
    EXPECT_EQ(many.nextToken(), L"b");
    EXPECT_FALSE(many.hasMoreTokens());

    AdminTokenizer run(std::wstring(1u << 20, L' ') + L"x", L" ");
    EXPECT_TRUE(run.hasMoreTokens());
    EXPECT_EQ(run.nextToken(), L"x");
    EXPECT_FALSE(run.hasMoreTokens());
    EXPECT_EQ(run.bytes(), ((1u << 20) + 2) * sizeof(wchar_t));
}

}  // namespace

// TextSearch against std::string's own searches on texts made to be hard (few letters, long repeats,
// sought texts of every length around the two-way threshold), and its meter: the bytes it hears stay in
// proportion to the text however the sought text is made, and a meter that throws ends a search.
#include "admin/script/TextSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

namespace {
using script::TextSearch;

struct Alphabet {
    const char* name;
    const char* letters;
};
void PrintTo(const Alphabet& a, std::ostream* os) { *os << a.name; }

class TextSearchAnswers : public ::testing::TestWithParam<Alphabet> {};

TEST_P(TextSearchAnswers, AsTheStandardStringDoes) {
    const std::string letters = GetParam().letters;
    std::mt19937 random(12345);
    auto textOf = [&](size_t size) {
        std::string text;
        for (size_t i = 0; i < size; ++i) text += letters[random() % letters.size()];
        return text;
    };
    const TextSearch search([](size_t) {});
    for (int round = 0; round < 3000; ++round) {
        const std::string text = textOf(random() % 80);
        std::string sought = textOf(random() % 40);
        if (round % 3 == 0 && !text.empty()) {
            // A piece of the text itself, so that there is something to find.
            const size_t at = random() % text.size();
            sought = text.substr(at, random() % (text.size() - at + 1));
        }
        const size_t from = random() % 2 ? std::string::npos : random() % (text.size() + 3);
        const std::string set = sought.substr(0, 4);
        ASSERT_EQ(search.find(text, sought, from), text.find(sought, from)) << text << " / " << sought << " @" << from;
        ASSERT_EQ(search.rfind(text, sought, from), text.rfind(sought, from)) << text << " / " << sought << " @" << from;
        ASSERT_EQ(search.findFirstOf(text, set, from, true), text.find_first_of(set, from)) << text << " / " << set;
        ASSERT_EQ(search.findLastOf(text, set, from, true), text.find_last_of(set, from)) << text << " / " << set;
        ASSERT_EQ(search.findFirstOf(text, set, from, false), text.find_first_not_of(set, from)) << text << " / " << set;
        ASSERT_EQ(search.findLastOf(text, set, from, false), text.find_last_not_of(set, from)) << text << " / " << set;
    }
}

INSTANTIATE_TEST_SUITE_P(Letters, TextSearchAnswers,
                         ::testing::Values(Alphabet{"One", "a"}, Alphabet{"Two", "ab"}, Alphabet{"Three", "abc"},
                                           Alphabet{"HighBytes", "\xff\x80\x01"}, Alphabet{"Many", "abcdefghijklmnopqrstuvwxyz"}),
                         [](const ::testing::TestParamInfo<Alphabet>& info) { return std::string(info.param.name); });

// A text of 1 MiB of one letter and a sought text of 512 KiB that differs only at its end: the searches
// that cost size x size in a plain search hear about as many bytes as the text has.
TEST(TextSearchWork, StaysInProportionToTheText) {
    const std::string text(1u << 20, 'a');
    const std::string sought = std::string((1u << 19) - 1, 'a') + "b";
    const std::string reversed = "b" + std::string((1u << 19) - 1, 'a');
    size_t heard = 0;
    const TextSearch search([&](size_t bytes) { heard += bytes; });
    EXPECT_EQ(search.find(text, sought, 0), std::string::npos);
    EXPECT_LE(heard, 4 * (text.size() + sought.size()));
    heard = 0;
    EXPECT_EQ(search.rfind(text, reversed, std::string::npos), std::string::npos);
    EXPECT_LE(heard, 4 * (text.size() + sought.size()));
    heard = 0;
    EXPECT_EQ(search.findFirstOf(text, std::string(1u << 19, 'b'), 0, true), std::string::npos);
    EXPECT_LE(heard, text.size() + (1u << 19));
    EXPECT_EQ(search.find(text + sought, sought, 0), text.size());
    // Short sought texts across the pieces' edges.
    for (const size_t at : {TextSearch::kPiece - 2, TextSearch::kPiece - 1, TextSearch::kPiece, 3 * TextSearch::kPiece + 5}) {
        std::string marked(4 * TextSearch::kPiece, 'a');
        marked.replace(at, 3, "xyz");
        EXPECT_EQ(search.find(marked, "xyz", 0), at);
        EXPECT_EQ(search.rfind(marked, "xyz", std::string::npos), at);
        EXPECT_EQ(search.rfind(marked, "xyz", at), at);
        EXPECT_EQ(search.findLastOf(marked, "zq", std::string::npos, true), at + 2);
    }
}

TEST(TextSearchWork, AThrowingMeterEndsTheSearchWithinAPiece) {
    const std::string text(8u << 20, 'a');
    const std::string sought = std::string(100, 'a') + "b";
    size_t heard = 0;
    const TextSearch search([&](size_t bytes) {
        heard += bytes;
        if (heard > (1u << 20)) throw std::runtime_error("spent");
    });
    EXPECT_THROW(search.find(text, sought, 0), std::runtime_error);
    EXPECT_LE(heard, (1u << 20) + TextSearch::kPiece);
    heard = 0;
    EXPECT_THROW(search.findLastOf(text, "b", std::string::npos, true), std::runtime_error);
    EXPECT_LE(heard, (1u << 20) + TextSearch::kPiece);
}
}  // namespace

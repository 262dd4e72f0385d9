// A record of the administration script's Log, LogError or print: its text as it is (no format), cut at a
// bound, written at once in the order the records were made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/log.h>

#include "admin/AdminLogRecord.h"

namespace {
// Keeps every record it is given, in order.
class KeptRecords : public wxLog {
public:
    std::vector<std::pair<wxLogLevel, wxString>> records;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override { records.emplace_back(level, msg); }
};

struct TextCase {
    const char* name;
    std::string message;
    std::string expected;  // the record's text (UTF-8)
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class AdminLogRecordText : public ::testing::TestWithParam<TextCase> {};

TEST_P(AdminLogRecordText, IsTheMessageCutAtTheBound) {
    EXPECT_EQ(AdminLogRecord::textOf(GetParam().message).utf8_string(), GetParam().expected);
}

const size_t kMost = AdminLogRecord::kMostBytes;

INSTANTIATE_TEST_SUITE_P(
    Texts, AdminLogRecordText,
    ::testing::Values(TextCase{"PercentSignsAreText", "100% %s %d", "100% %s %d"},
                      TextCase{"AtTheBoundKeptWhole", std::string(kMost, 'a'), std::string(kMost, 'a')},
                      TextCase{"OneMebibyteCut", std::string(1u << 20, 'b'),
                               std::string(kMost, 'b') + " ... (" + std::to_string((1u << 20) - kMost) + " more bytes left out)"},
                      TextCase{"CutBeforeACharacter", std::string(kMost - 1, 'c') + "\xc3\xa9" + "x",
                               std::string(kMost - 1, 'c') + " ... (3 more bytes left out)"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(AdminLogRecord, RecordsAreWrittenAtOnceInOrder) {
    KeptRecords* kept = new KeptRecords;
    wxLog* previous = wxLog::SetActiveTarget(kept);
    AdminLogRecord::write(wxLOG_Message, "first %s");
    AdminLogRecord::write(wxLOG_Error, std::string(1u << 20, 'x'));
    AdminLogRecord::write(wxLOG_Message, "third");
    ASSERT_EQ(kept->records.size(), 3u);
    EXPECT_EQ(kept->records[0].second, "first %s");
    EXPECT_EQ(kept->records[1].first, wxLOG_Error);
    EXPECT_LT(kept->records[1].second.length(), kMost + 64);
    EXPECT_EQ(kept->records[2].second, "third");
    wxLog::SetActiveTarget(previous);
    delete kept;
}
}  // namespace

// The hot-key editor's lists, choices and stored list, without a display.
#include <gtest/gtest.h>

#include "gui/HotKeyEditor.h"

namespace {
const wxString kNone = "None";

// Yields 21 items in order: kNone, then CTRL+0 to CTRL+9, then ALT+0 to ALT+9.
std::vector<wxString> allCombinations() {
    std::vector<wxString> items{kNone};
    for (const char* modifier : {"CTRL+", "ALT+"})
        for (char digit = '0'; digit <= '9'; ++digit) items.push_back(wxString(modifier) + digit);
    return items;
}

std::vector<wxString> without(std::vector<wxString> items, const wxString& gone) {
    // Removes the first occurrence of `gone`. Callers pass only items that are present.
    items.erase(std::find(items.begin(), items.end(), gone));
    return items;
}

// The tests rely on find returning -1 for a text the list does not hold.
int indexOf(const HotKeyEditor::Choice& choice, const char* text) { return choice.find(text); }

struct Case {
    const char* name;
    const char* stored;
    const char* serial;
    unsigned address;
    // Run on the editor; then the expectations.
    std::function<void(HotKeyEditor&)> act;
    std::vector<wxString> useItems, stopItems;
    const char* useSelected;
    const char* stopSelected;
    const char* saved;  // the stored list after OK
};
// Lets gtest print a failing case by its name rather than its raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<wxString> plus(std::vector<wxString> items, const wxString& last) {
    items.push_back(last);
    return items;
}

const auto kAll = allCombinations();
const auto kNoAction = [](HotKeyEditor&) {};
// Every combination but CTRL+0, CTRL+1, ALT+0 and ALT+2.
const auto kTakenFour = without(without(without(without(kAll, "CTRL+0"), "CTRL+1"), "ALT+0"), "ALT+2");

// Stored values are groups of five fields: U or S, serial, address, modifier and key code. With
// ALT=1, CTRL=2, SHIFT=4 and WIN=8 (see Conversions), "U,SRV01,4,2,49" is CTRL+1 on SRV01 device
// 4. The device's own combination goes to the end of its own list and is taken out of the other
// list. Other devices' combinations are taken out of both lists.
const Case kCases[] = {
    {"EmptyListOffersEverything", "", "SRV01", 4, kNoAction, kAll, kAll, "None", "None", ""},
    {"OwnCombinationLastInItsOwnListOnly", "U,SRV01,4,2,49", "SRV01", 4, kNoAction,
     plus(without(kAll, "CTRL+1"), "CTRL+1"), without(kAll, "CTRL+1"), "CTRL+1", "None", "U,SRV01,4,2,49"},
    {"AnotherDeviceSeesTheCombinationTaken", "U,SRV01,4,2,49", "SRV01", 5, kNoAction, without(kAll, "CTRL+1"),
     without(kAll, "CTRL+1"), "None", "None", "U,SRV01,4,2,49"},
    {"ChoosingInOneListTakesFromTheOtherAndGivesBack", "", "SRV01", 4,
     [](HotKeyEditor& e) {
         // Choosing ALT+2 for use removes it from the stop list.
         e.chooseUse(indexOf(e.useChoice(), "ALT+2"));
         EXPECT_EQ(indexOf(e.stopChoice(), "ALT+2"), -1);
         // Switching to ALT+3 gives ALT+2 back to the stop list, appended at the end.
         e.chooseUse(indexOf(e.useChoice(), "ALT+3"));
     },
     kAll, plus(without(without(kAll, "ALT+2"), "ALT+3"), "ALT+2"), "ALT+3", "None", "U,SRV01,4,1,51"},
    {"TakingAnItemKeepsTheOtherListsSelection", "", "SRV01", 4,
     [](HotKeyEditor& e) {
         e.chooseStop(indexOf(e.stopChoice(), "CTRL+5"));
         // Saved output lists the U entry before the S entry, whatever order they were chosen in.
         e.chooseUse(indexOf(e.useChoice(), "CTRL+7"));
     },
     without(kAll, "CTRL+5"), without(kAll, "CTRL+7"), "CTRL+7", "CTRL+5", "U,SRV01,4,2,55,S,SRV01,4,2,53"},
    {"TheOtherListFallsBackToNone", "U,SRV01,4,2,49,S,SRV01,4,2,49", "SRV01", 4,
     [](HotKeyEditor& e) { e.chooseUse(indexOf(e.useChoice(), "CTRL+1")); },
     plus(without(kAll, "CTRL+1"), "CTRL+1"), without(kAll, "CTRL+1"), "CTRL+1", "None", "U,SRV01,4,2,49"},
    {"NoneInBothRemovesOnlyThisDevicesEntries", "U,A,1,2,48,U,SRV01,4,2,49,S,B,2,1,48,S,SRV01,4,1,50", "SRV01", 4,
     [](HotKeyEditor& e) {
         // Index 0 in both lists is "None", which clears this device's entries.
         e.chooseUse(0);
         e.chooseStop(0);
     },
     plus(kTakenFour, "CTRL+1"), plus(kTakenFour, "ALT+2"), "None", "None", "U,A,1,2,48,S,B,2,1,48"},
    {"OkWithoutChangesRewritesTheSameValue", "U,A,1,2,48,S,SRV01,4,1,50", "SRV01", 4, kNoAction,
     without(without(kAll, "CTRL+0"), "ALT+2"), plus(without(without(kAll, "CTRL+0"), "ALT+2"), "ALT+2"), "None",
     "ALT+2", "U,A,1,2,48,S,SRV01,4,1,50"},
    {"ShortAndMalformedValuesReadFieldByField", "U,X,4x,2,49,S", "X", 4, kNoAction,
     plus(without(kAll, "CTRL+1"), "CTRL+1"), without(kAll, "CTRL+1"), "CTRL+1", "None", "U,X,4,2,49,S,,0,0,0"},
};

class HotKeyEditorCases : public ::testing::TestWithParam<Case> {};
}  // namespace

TEST_P(HotKeyEditorCases, ListsSelectionsAndStoredValue) {
    const Case& c = GetParam();
    // The editor is built from the device's serial, its address, the stored list and the text
    // shown for no choice.
    HotKeyEditor editor(c.serial, c.address, c.stored, kNone);
    c.act(editor);
    EXPECT_EQ(editor.useChoice().items, c.useItems);
    EXPECT_EQ(editor.stopChoice().items, c.stopItems);
    EXPECT_EQ(editor.useChoice().selected(), c.useSelected);
    EXPECT_EQ(editor.stopChoice().selected(), c.stopSelected);
    // The sentinel shows whether save() wrote anything.
    wxString value = "untouched";
    ASSERT_TRUE(editor.save(&value));
    EXPECT_EQ(value, c.saved);
}

INSTANTIATE_TEST_SUITE_P(Editor, HotKeyEditorCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(HotKeyEditor, Conversions) {
    // 6 is SHIFT (4) plus CTRL (2).
    EXPECT_EQ(HotKeyEditor::stringToModifier("SHIFT+CTRL+5"), 6);
    EXPECT_EQ(HotKeyEditor::stringToVirtualKeyCode("SHIFT+CTRL+5"), 53);
    EXPECT_EQ(HotKeyEditor::modifierToString(15), "SHIFT+CTRL+ALT+WIN");
    EXPECT_EQ(HotKeyEditor::modifierToString(0), "");
    EXPECT_EQ(HotKeyEditor::stringToModifier("alt+1"), 0);  // names are case-sensitive
    EXPECT_EQ(HotKeyEditor::stringToVirtualKeyCode("7"), 55);
    // A non-digit key gives 48, the same code as '0'.
    EXPECT_EQ(HotKeyEditor::stringToVirtualKeyCode("CTRL+x"), 48);
    EXPECT_EQ(HotKeyEditor::keyToString(57), "9");
    EXPECT_EQ(HotKeyEditor::combinationText(1, 48), "ALT+0");
}

TEST(HotKeyEditor, SerialWithACommaIsNotStored) {
    // A comma in the serial would break the comma-separated stored list. save() therefore fails
    // and leaves the value as it was.
    HotKeyEditor editor("SRV,01", 4, "U,A,1,2,48", kNone);
    editor.chooseUse(indexOf(editor.useChoice(), "CTRL+3"));
    wxString value = "untouched";
    EXPECT_FALSE(editor.save(&value));
    EXPECT_EQ(value, "untouched");
}

/*
 * Builds the two lists at construction from the parsed stored list: first None, then every CTRL
 * and ALT digit that no entry holds, then the device's own combination at the end of its own list.
 * choose keeps the two lists apart by taking a chosen combination out of the other list and
 * remembering it, so that the next choice can hand it back. save applies the two selections to
 * entries_ through saveHotKey and then serialises them with format. Texts and entries convert
 * through the static helpers, whose key codes are the digit plus 48.
 */
#include "gui/HotKeyEditor.h"

#include <algorithm>
#include <climits>

#include <wx/log.h>
#include <wx/tokenzr.h>

namespace {
// The number that the leading digits of `text` spell, after an optional sign when `signedNumber` (like
// atoi), clamped to [low, high]; 0 when there are none.
long long leadingNumber(const wxString& text, long long low, long long high, bool signedNumber) {
    size_t i = 0;
    bool negative = false;
    // A sign is consumed only when signedNumber; otherwise a leading '-' stops the digit loop at
    // once, so "-7" gives 0 unsigned and -7 signed.
    if (signedNumber && i < text.length() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.length() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i].GetValue() - '0'), 1LL << 40);
    return std::clamp(negative ? -value : value, low, high);
}

struct ModifierName {
    int bit;
    const char* name;
};
// The array order, not the bit values (ALT is the lowest bit), fixes the name order SHIFT, CTRL,
// ALT, WIN in texts.
const ModifierName kModifierNames[] = {{HotKeyEntry::SHIFT, "SHIFT"},
                                       {HotKeyEntry::CTRL, "CTRL"},
                                       {HotKeyEntry::ALT, "ALT"},
                                       {HotKeyEntry::WIN, "WIN"}};
}  // namespace

wxString HotKeyEditor::Choice::selected() const {
    // An empty string when the selection is out of range, for example on an empty list.
    return selection >= 0 && size_t(selection) < items.size() ? items[selection] : wxString();
}

int HotKeyEditor::Choice::find(const wxString& text) const {
    const auto found = std::find(items.begin(), items.end(), text);
    return found == items.end() ? -1 : int(found - items.begin());
}

HotKeyEditor::HotKeyEditor(const wxString& serverSerial, unsigned int address, const wxString& stored,
                           const wxString& noneText)
    : serverSerial_(serverSerial), address_(address), none_(noneText), entries_(parse(stored)) {
    // Must run first, so that None is index 0 and the own combination, which the unused scan skips
    // because its own entry holds it, lands at the end.
    addUnusedHotKeysToChoices();
    addOwnCombination(true, use_);
    addOwnCombination(false, stop_);
}

void HotKeyEditor::addUnusedHotKeysToChoices() {
    use_.items.push_back(none_);
    stop_.items.push_back(none_);
    // Key codes '0' to '9' are 48 to 57, the same values that entries store.
    for (int modifiers : {HotKeyEntry::CTRL, HotKeyEntry::ALT})
        for (int key = '0'; key <= '9'; ++key) {
            // A combination counts as taken by any entry of either kind, including this device's
            // own entries, so neither list offers them here.
            const bool taken = std::any_of(entries_.begin(), entries_.end(), [&](const HotKeyEntry& e) {
                return e.modifiers == modifiers && e.keyCode == key;
            });
            if (taken) continue;
            use_.items.push_back(combinationText(modifiers, key));
            stop_.items.push_back(combinationText(modifiers, key));
        }
}

void HotKeyEditor::addOwnCombination(bool use, Choice& choice) {
    if (const HotKeyEntry* own = findOwn(use)) {
        choice.items.push_back(combinationText(own->modifiers, own->keyCode));
        choice.selection = int(choice.items.size()) - 1;
    } else {
        // Index 0 is None.
        choice.selection = 0;
    }
}

// The pointer is into entries_ and stays valid only until that vector is resized.
HotKeyEntry* HotKeyEditor::findOwn(bool use) {
    for (HotKeyEntry& e : entries_)
        if (e.use == use && e.server == serverSerial_ && e.address == address_) return &e;
    return nullptr;
}

// The use list's choice records what it took from the stop list in takenFromStopChoice_;
// chooseStop mirrors this with the other string.
void HotKeyEditor::chooseUse(int index) { choose(use_, stop_, takenFromStopChoice_, index); }
void HotKeyEditor::chooseStop(int index) { choose(stop_, use_, takenFromUseChoice_, index); }

void HotKeyEditor::choose(Choice& own, Choice& other, wxString& takenFromOther, int index) {
    if (index < 0 || size_t(index) >= own.items.size()) return;
    own.selection = index;
    // The combination taken for the previous choice goes back at the end of the other list, not at
    // its old place, unless it is already there.
    if (!takenFromOther.empty()) {
        if (other.find(takenFromOther) < 0) other.items.push_back(takenFromOther);
        takenFromOther.clear();
    }
    const wxString choice = own.selected();
    // None stays in both lists.
    if (choice == none_) return;
    const int at = other.find(choice);
    if (at < 0) return;
    // If the other list had the same combination selected, it falls back to None. Example: other
    // [None, CTRL+0, CTRL+1, ALT+0] selecting index 3; choosing CTRL+1 gives at 2, selection 3
    // becomes 2 and the list [None, CTRL+0, ALT+0], so ALT+0 stays selected.
    if (other.selection == at)
        other.selection = 0;
    else if (other.selection > at)
        --other.selection;  // the same item stays selected
    other.items.erase(other.items.begin() + at);
    takenFromOther = choice;
}

bool HotKeyEditor::save(wxString* value) {
    // The entries_ changes stay made even when format then fails.
    saveHotKey(true, use_.selected());
    saveHotKey(false, stop_.selected());
    if (format(entries_, value)) return true;
    wxLogWarning("Hot keys not saved: a server serial contains a comma");
    return false;
}

void HotKeyEditor::saveHotKey(bool use, const wxString& text) {
    HotKeyEntry* own = findOwn(use);
    if (text == none_) {
        // The pointer is turned into an index for erase.
        if (own) entries_.erase(entries_.begin() + (own - entries_.data()));
        return;
    }
    // Example: "CTRL+7" gives modifiers 2 and key code 55.
    const int modifiers = stringToModifier(text);
    const int keyCode = stringToVirtualKeyCode(text);
    if (own) {
        own->modifiers = modifiers;
        own->keyCode = keyCode;
    } else {
        entries_.emplace_back(use, serverSerial_, address_, modifiers, keyCode);
    }
}

std::vector<HotKeyEntry> HotKeyEditor::parse(const wxString& value) {
    std::vector<HotKeyEntry> entries;
    // Returns before wxSplit, so an empty value yields no entries.
    if (value.empty()) return entries;
    // The escape character '\0' turns escaping off, so every comma splits.
    const wxArrayString fields = wxSplit(value, ',', '\0');
    for (size_t i = 0; i < fields.size(); i += 5) {
        // A short last group reads its missing fields as empty: "U,abc" gives a use entry for
        // serial "abc" with address, modifiers and key code 0.
        auto field = [&](size_t k) { return i + k < fields.size() ? fields[i + k] : wxString(); };
        // Any first field other than "U" makes a stop-using entry.
        entries.emplace_back(field(0) == "U", field(1), unsigned(leadingNumber(field(2), 0, UINT32_MAX, false)),
                             int(leadingNumber(field(3), INT_MIN, INT_MAX, true)),
                             int(leadingNumber(field(4), INT_MIN, INT_MAX, true)));
    }
    return entries;
}

bool HotKeyEditor::format(const std::vector<HotKeyEntry>& entries, wxString* value) {
    wxString out;
    for (const HotKeyEntry& e : entries) {
        // The check runs before anything is assigned, and out is written to value only after the
        // loop, so value is untouched on failure.
        if (e.server.Contains(",")) return false;
        // Example: a use entry for serial "S1", address 3, CTRL with key 49 appends "U,S1,3,2,49",
        // preceded by a comma unless it is the first.
        out += wxString::Format("%s%s,%s,%u,%d,%d", out.empty() ? "" : ",", e.use ? "U" : "S", e.server,
                                unsigned(e.address), e.modifiers, e.keyCode);
    }
    *value = out;
    return true;
}

int HotKeyEditor::stringToModifier(const wxString& text) {
    int bits = 0;
    for (const ModifierName& m : kModifierNames)
        if (text.Contains(m.name)) bits |= m.bit;
    return bits;
}

int HotKeyEditor::stringToVirtualKeyCode(const wxString& text) {
    const int plus = text.Find('+', true);
    const wxString key = plus == wxNOT_FOUND ? text : text.Mid(plus + 1);
    // Example: "ALT+5" finds '+' at 3, reads "5" and returns 53; no digits give 48. The high bound
    // INT_MAX - 48 keeps the addition from overflowing.
    return int(leadingNumber(key, 0, INT_MAX - 48, false)) + 48;
}

wxString HotKeyEditor::modifierToString(int bits) {
    wxString out;
    for (const ModifierName& m : kModifierNames)
        if (bits & m.bit) out += (out.empty() ? "" : "+") + wxString(m.name);
    return out;
}

// Example: 53 gives "5".
wxString HotKeyEditor::keyToString(int code) { return wxString::Format("%u", unsigned(code) - 48u); }

wxString HotKeyEditor::combinationText(int modifiers, int keyCode) {
    // Example: modifiers 3 and key 49 give "ALT+CTRL+1" (the ALT bit is 1, CTRL 2); modifiers 0
    // give "+1".
    return modifierToString(modifiers) + "+" + keyToString(keyCode);
}

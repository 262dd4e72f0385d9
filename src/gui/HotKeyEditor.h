// HotKeyEditor: the logic of the hot-key dialog for one device, without a window. It reads the stored
// list ("/General/HotKeys": five comma-separated fields per entry, "U" or "S", server serial, address,
// modifier bits, key code), offers in each of two lists "None" and every CTRL+digit and ALT+digit that no
// device uses yet (plus the device's own combination, selected, at the end of its own list), keeps the two
// lists from choosing the same combination, and writes the whole list back with the device's two choices.
// Texts of combinations: the modifier names SHIFT, CTRL, ALT, WIN (in that order), "+", the digit.
// No window headers; main thread only.
#pragma once

#include <vector>

#include <wx/string.h>

#include "gui/HotKeyEntry.h"

class HotKeyEditor {
public:
    // The items of one list and the index of the selected one.
    struct Choice {
        std::vector<wxString> items;
        int selection = 0;
        wxString selected() const;
        int find(const wxString& text) const;  // index of the first equal item, or -1
    };

    // `stored`: the stored list; `noneText`: the translated "None".
    HotKeyEditor(const wxString& serverSerial, unsigned int address, const wxString& stored, const wxString& noneText);

    const Choice& useChoice() const { return use_; }
    const Choice& stopChoice() const { return stop_; }
    const std::vector<HotKeyEntry>& entries() const { return entries_; }

    // The user chose item `index` of the use list (of the stop-using list): the other list gives that
    // combination up, and gets back the one it gave up for the previous choice. Only the other list changes
    // besides the chosen list's selection. An index outside the list is ignored.
    void chooseUse(int index);
    void chooseStop(int index);

    // Applies the two selections to the entries (None removes the device's entry of that kind; a
    // combination overwrites it or adds one at the end). Returns false, and leaves `value` alone, when the
    // list cannot be stored: a server serial that contains a comma would shift every later entry.
    bool save(wxString* value);

    // The stored form: five fields per entry; empty fields stand for missing ones at the end. Numbers read
    // by their leading digits (0 when there are none).
    static std::vector<HotKeyEntry> parse(const wxString& value);
    // False when a serial contains a comma (then `value` is left alone).
    static bool format(const std::vector<HotKeyEntry>& entries, wxString* value);

    // The conversions. stringToModifier: the bits of the names that `text` contains anywhere;
    // stringToVirtualKeyCode: the number after the last "+" (all of `text` without one) plus 48;
    // modifierToString: the names of the set bits joined by "+"; keyToString: `code` - 48 as unsigned.
    static int stringToModifier(const wxString& text);
    static int stringToVirtualKeyCode(const wxString& text);
    static wxString modifierToString(int bits);
    static wxString keyToString(int code);
    static wxString combinationText(int modifiers, int keyCode);

private:
    void addUnusedHotKeysToChoices();
    void addOwnCombination(bool use, Choice& choice);
    void choose(Choice& own, Choice& other, wxString& takenFromOther, int index);
    void saveHotKey(bool use, const wxString& text);
    HotKeyEntry* findOwn(bool use);

    wxString serverSerial_;
    uint32_t address_;
    wxString none_;
    std::vector<HotKeyEntry> entries_;
    Choice use_, stop_;
    wxString takenFromStopChoice_;  // what the use list's current choice took from the stop-using list
    wxString takenFromUseChoice_;   // what the stop-using list's current choice took from the use list
};

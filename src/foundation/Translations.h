// Translations: the user-visible texts by key from the embedded translation table (language.txt), the
// language choice, and the translation of a dialog layout's texts.
//
// Threading: every function may run on any thread. setLanguage is meant to be called once at start-up,
// before texts are looked up; it takes a lock so that a late call is still safe.
#pragma once

#include <vector>

#include <wx/string.h>

class Translations {
public:
    Translations() = delete;

    // The text of `key` in the current language; the key itself when the language or key is missing.
    // A key the current section lacks is taken from the first later section that has it.
    // The two characters "\n" in a text become a line break; placeholders are left for the caller.
    static wxString getString(const wxString& key);

    // Makes `code` (for example "DE-DE") the current language; not checked against the table.
    static void setLanguage(const wxString& code);

    // The language codes the table holds, in its order ("EN-US", "ZH-CN", ...).
    static std::vector<wxString> languages();

    // The current language code; empty until setLanguage is called (lookups then read "EN-US").
    static wxString getLanguage();

    // Returns `layout` with every key of the current language's section replaced by its text, in
    // table order. A language the table lacks (or none set) returns the layout unchanged.
    static wxString translateXRC(const wxString& layout);
};

// SavedPasswordList: the text form of the saved device passwords ("/General/PresavedPasswords"): a
// comma-separated sequence of tokens read in pairs, a device name ("<server qualifier>.<address>") then
// its password.
//
// Written form: inside a token a comma, a backslash and a dollar sign are preceded by a backslash, so a
// password holding any of them cannot shift the later pairs nor be changed by the configuration's
// environment-variable expansion. Reading accepts that form and the plain form without escapes: a
// backslash before any other character stays as it is. A name without a password token pairs with "".
//
// A plain value type; no I/O, no locking.
#pragma once

#include <utility>
#include <vector>

#include <wx/string.h>

class SavedPasswordList {
public:
    using Pair = std::pair<wxString, wxString>;  // name, password

    static SavedPasswordList parse(const wxString& text);
    wxString format() const;

    // The password of the first pair whose name equals `name` ignoring case; false when there is none.
    bool find(const wxString& name, wxString* password) const;
    // Removes every pair whose name equals `name` ignoring case; returns how many were removed.
    size_t remove(const wxString& name);
    // Replaces the device's pairs by one pair at the end (or leaves the list as it is when it already
    // holds exactly this pair and no other for the name). Returns true when the list changed.
    bool put(const wxString& name, const wxString& password);

    const std::vector<Pair>& pairs() const { return pairs_; }

private:
    std::vector<Pair> pairs_;
};

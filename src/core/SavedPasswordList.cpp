/*
 * Converts between the escaped comma-separated text and a vector of name/password pairs, and edits
 * that vector by case-insensitive name. parse() splits on unescaped commas and pairs the tokens in
 * order. format() escapes each token again. put() is built on find() and remove().
 */
#include "core/SavedPasswordList.h"

#include <algorithm>

namespace {
bool escapable(wxUniChar c) { return c == ',' || c == '\\' || c == '$'; }

wxString escapeToken(const wxString& token) {
    wxString escaped;
    for (wxUniChar c : token) {
        if (escapable(c)) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::vector<wxString> splitTokens(const wxString& text) {
    // Starts with one empty token, so text without commas yields one token and a trailing comma
    // yields an empty last token.
    std::vector<wxString> tokens(1);
    for (size_t i = 0; i < text.length(); ++i) {
        wxUniChar c = text[i];
        // Only a backslash before a comma, a backslash or a dollar sign is dropped: a\,b gives the
        // single token a,b, while a\x keeps its backslash.
        if (c == '\\' && i + 1 < text.length() && escapable(text[i + 1])) {
            tokens.back() += text[++i];
        } else if (c == ',') {
            tokens.emplace_back();
        } else {
            tokens.back() += c;
        }
    }
    return tokens;
}

bool sameName(const wxString& a, const wxString& b) { return a.length() == b.length() && a.IsSameAs(b, false); }
}  // namespace

SavedPasswordList SavedPasswordList::parse(const wxString& text) {
    SavedPasswordList list;
    // Empty text gives no pairs, not one pair with an empty name.
    if (text.empty()) return list;
    std::vector<wxString> tokens = splitTokens(text);
    // Tokens are paired in order; for example, a,1,b gives (a, 1) and (b, "").
    for (size_t i = 0; i < tokens.size(); i += 2)
        list.pairs_.emplace_back(tokens[i], i + 1 < tokens.size() ? tokens[i + 1] : wxString());
    return list;
}

wxString SavedPasswordList::format() const {
    wxString text;
    for (const Pair& pair : pairs_) {
        if (!text.empty()) text += ',';
        text += escapeToken(pair.first) + ',' + escapeToken(pair.second);
    }
    return text;
}

bool SavedPasswordList::find(const wxString& name, wxString* password) const {
    for (const Pair& pair : pairs_) {
        if (!sameName(pair.first, name)) continue;
        *password = pair.second;
        return true;
    }
    return false;
}

size_t SavedPasswordList::remove(const wxString& name) {
    size_t before = pairs_.size();
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [&](const Pair& pair) { return sameName(pair.first, name); }),
                 pairs_.end());
    return before - pairs_.size();
}

bool SavedPasswordList::put(const wxString& name, const wxString& password) {
    size_t count = std::count_if(pairs_.begin(), pairs_.end(), [&](const Pair& pair) { return sameName(pair.first, name); });
    wxString current;
    // The list is left untouched only when exactly one pair has this name and it already holds
    // this password. Duplicates or a different password lead to removing every pair of the name
    // and appending one, which moves it to the end.
    if (count == 1 && find(name, &current) && current == password) return false;
    remove(name);
    pairs_.emplace_back(name, password);
    return true;
}

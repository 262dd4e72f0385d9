/*
 * Looks up user-visible texts in the embedded translation table and keeps the chosen language
 * behind a mutex. The table is loaded once on first use and then kept for the life of the process.
 * A line holding only a language code starts a section, and key lines follow it. getString finds
 * the language in the table and then the first entry line for the key after that point, languages
 * lists the header lines, and translateXRC replaces each key of the language's section in a
 * layout. Both lookups read the language through getLanguage, so a concurrent setLanguage is seen
 * either entirely or not at all.
 */
#include "foundation/Translations.h"

#include <mutex>

#include "foundation/EmbeddedResources.h"
#include "foundation/TextScan.h"

namespace {

// C++ initialises a static local once, even when threads race, and keeps it until exit, so every
// caller shares one loaded table and the reference stays valid.
const wxString& translationTable() {
    static const wxString table = getDataFromBinary("language.txt");
    return table;
}

std::mutex& languageMutex() {
    static std::mutex mutex;
    return mutex;
}

wxString& currentLanguage() {
    static wxString language;
    return language;
}

}  // namespace

wxString Translations::getString(const wxString& key) {
    const wxString& table = translationTable();
    const wxString language = getLanguage();
    // This is the first place the code occurs anywhere in the table, not necessarily a header
    // line. The key search below runs on from there, so a key missing in this section can be found
    // in a later one.
    size_t section = table.find(language);
    if (section == wxString::npos) return key;
    // The leading line feed and trailing tab tie the key to the start of a whole entry, so the key
    // "OK" does not match the line "OK_ALL".
    size_t entry = table.find("\n" + key + "\t", section);
    if (entry == wxString::npos) return key;
    size_t equals = table.find('=', entry + 1);
    if (equals == wxString::npos) return key;
    size_t lineEnd = table.find('\n', equals);
    if (lineEnd == wxString::npos) return key;
    // The text is everything after '=' up to the line feed, untrimmed; a final line with no line
    // feed gives back the key.
    wxString text = table.substr(equals + 1, lineEnd - equals - 1);
    text.Replace("\\n", "\n");
    return text;
}

std::vector<wxString> Translations::languages() {
    // A section begins with a line that holds only its code: the lines without "=" that are not empty.
    std::vector<wxString> codes;
    const wxString& table = translationTable();
    for (size_t pos = 0; pos < table.length();) {
        size_t end = table.find('\n', pos);
        if (end == wxString::npos) end = table.length();
        const wxString line = table.substr(pos, end - pos);
        if (!line.empty() && line.find('=') == wxString::npos) codes.push_back(line);
        pos = end + 1;
    }
    return codes;
}

void Translations::setLanguage(const wxString& code) {
    std::lock_guard<std::mutex> lock(languageMutex());
    currentLanguage() = code;
}

wxString Translations::getLanguage() {
    std::lock_guard<std::mutex> lock(languageMutex());
    return currentLanguage();
}

wxString Translations::translateXRC(const wxString& layout) {
    const wxString& table = translationTable();
    const wxString language = getLanguage();
    wxString result = layout;
    size_t pos = 0;
    bool inSection = false;
    while (pos < table.length()) {
        size_t end = table.find('\n', pos);
        if (end == wxString::npos) end = table.length();
        const wxString line = table.substr(pos, end - pos);
        pos = end + 1;
        if (!inSection) {
            inSection = line == language;
            continue;
        }
        size_t equals = line.find('=');
        // The first line without '=' ends the section; that is the next header or an empty line.
        if (equals == wxString::npos) break;
        const wxString key = TextScan::trimmed(line.substr(0, equals));
        // Replacements run in table order on the growing result, so a key that appears inside an
        // earlier replacement text is replaced too.
        if (!key.empty()) result.Replace(key, TextScan::trimmed(line.substr(equals + 1)));
    }
    return result;
}

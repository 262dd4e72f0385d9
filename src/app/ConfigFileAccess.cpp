/*
 * Maps each Application config kind onto the matching typed ConfigStore call, passing every value
 * as text. It also delays saves through a timer so that many writes share one flush.
 */
#include "app/ConfigFileAccess.h"

bool ConfigFileAccess::read(const wxString& key, Kind kind, const wxString* defaultText, wxString* out) {
    long fallback = 0;
    // Only numeric and bool kinds read the default as a number; text kinds use the default text as
    // it stands.
    if (defaultText && kind != Kind::Text && kind != Kind::Stored) defaultText->ToLong(&fallback);
    switch (kind) {
        case Kind::Text:
            return defaultText ? config.readString(key, out, *defaultText) : config.readString(key, out);
        case Kind::Stored:
            return config.readStoredString(key, out);
        case Kind::Long: {
            long value = fallback;
            const bool found = config.readLong(key, &value, fallback);
            *out = wxString::Format("%ld", value);
            return found;
        }
        case Kind::Int:
            *out = wxString::Format("%d", config.readInt(key, static_cast<int>(fallback)));
            return true;
        case Kind::Bool:
            *out = config.readBool(key, fallback != 0) ? "1" : "0";
            return true;
    }
    return false;
}

bool ConfigFileAccess::write(const wxString& key, Kind kind, const wxString& text, bool save) {
    long number = 0;
    switch (kind) {
        case Kind::Bool:
            // Only the exact text "1" is stored as true. Only Int passes the save flag on; the
            // other kinds ignore it.
            return config.writeBool(key, text == "1");
        case Kind::Int:
            text.ToLong(&number);
            return config.writeInt(key, static_cast<int>(number), save);
        default:
            return config.writeString(key, text);
    }
}

bool ConfigFileAccess::readGroup(const wxString& group, Application::ConfigEntries* entries) {
    config.readGroup(group, entries);
    return true;
}

void ConfigFileAccess::saveSoon() {
    if (saveWaiting) return;
    // The flag is cleared before the flush, so a write made during the flush schedules a new save.
    saveWaiting = saves.schedule(1, [this] {
        saveWaiting = false;
        config.flush();
    });
    if (!saveWaiting) config.flush();  // no timer: saved at once
}

/*
 * Keeps configuration in one map whose keys are lower-cased, guarded by a single mutex. Every read
 * goes through lookup, and every typed write turns its value into text and goes through
 * configWriteString. That method stores the value via set and then raises the write count. Bools
 * are stored as "1" or "0" and ints as decimal text, so the typed readers parse that text back.
 */
#include "TestApplication.h"

void TestApplication::set(const wxString& key, const wxString& value) {
    std::lock_guard<std::mutex> guard(lock);
    // Lower-casing here and in lookup makes "Key" and "key" the same entry; a second set for a key
    // replaces its value.
    values[key.Lower()] = value;
}

int TestApplication::writeCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return writes;
}

bool TestApplication::lookup(const wxString& key, wxString* out) const {
    std::lock_guard<std::mutex> guard(lock);
    auto found = values.find(key.Lower());
    if (found == values.end()) return false;
    *out = found->second;
    return true;
}

bool TestApplication::configWriteString(const wxString& key, const wxString& value) {
    set(key, value);
    // set has already released the lock, so the count is taken under a second lock; values placed
    // through set alone never show in writeCount.
    std::lock_guard<std::mutex> guard(lock);
    ++writes;
    return true;
}

bool TestApplication::configWriteBool(const wxString& key, bool value) {
    return configWriteString(key, value ? "1" : "0");
}

// The flush argument is ignored: nothing here is ever flushed.
bool TestApplication::configWriteInt(const wxString& key, int value, bool) {
    return configWriteString(key, wxString::Format("%d", value));
}

bool TestApplication::configReadString(const wxString& key, wxString* out) { return lookup(key, out); }

bool TestApplication::configReadString(const wxString& key, wxString* out, const wxString& defaultValue) {
    // On a miss the caller still gets the default in out, but the result is false so it can tell
    // the key was absent.
    if (lookup(key, out)) return true;
    *out = defaultValue;
    return false;
}

wxString TestApplication::configReadString(const wxString& key, const wxString& defaultValue) {
    wxString value;
    return lookup(key, &value) ? value : defaultValue;
}

bool TestApplication::configReadLong(const wxString& key, long* out, long defaultValue) {
    wxString text;
    long number = 0;
    // A stored value that is not a number (ToLong fails) is treated like a missing key: the
    // default is written and false returned.
    if (lookup(key, &text) && text.ToLong(&number)) {
        *out = number;
        return true;
    }
    *out = defaultValue;
    return false;
}

long TestApplication::configReadLong(const wxString& key, long defaultValue) {
    long value = 0;
    configReadLong(key, &value, defaultValue);
    return value;
}

int TestApplication::configReadInt(const wxString& key, int defaultValue) {
    return static_cast<int>(configReadLong(key, defaultValue));
}

bool TestApplication::configReadBool(const wxString& key, bool defaultValue) {
    wxString text;
    if (!lookup(key, &text)) return defaultValue;
    // Only "1" or "true" in any case reads true; any other stored text, such as "yes" or "0",
    // reads false rather than the default.
    return text == "1" || text.CmpNoCase("true") == 0;
}

// StoredSetting: configuration reads for requesters outside this process. Values come back as stored in
// the file, never through the environment-variable expansion that the client's own reads apply, so that
// a request cannot read this process's environment through a value it wrote. A number setting whose value
// would break its reader (foundation/SettingRanges) comes back as the client reads it: the nearest value
// that works.
// Stateless; any thread (the configuration locks itself).
#pragma once

#include <wx/string.h>

class Application;

class StoredSetting {
public:
    // The stored text, or `defaultValue` when the key is absent (or there is no configuration).
    static wxString readString(Application* settings, const wxString& key, const wxString& defaultValue);
    // The stored text read as a decimal number, or `defaultValue` when absent or not a number.
    static long readLong(Application* settings, const wxString& key, long defaultValue);
    // A stored number other than 0 is true; `defaultValue` when absent or not a number.
    static bool readBool(Application* settings, const wxString& key, bool defaultValue);
};

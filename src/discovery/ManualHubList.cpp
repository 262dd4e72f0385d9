/*
 * Edits the comma-separated list under key by reading it whole from the settings, changing it and
 * writing it whole back; only an edit that changes the list writes it and, through saved(), posts
 * the change.
 */
#include "discovery/ManualHubList.h"

#include <wx/arrstr.h>

#include "foundation/Application.h"
#include "foundation/EventBus.h"

const char* const ManualHubList::key = "/Settings/ManualHubs";

namespace {
// A list that changed is announced (EVT_MANUAL_HUBS_CHANGED): an open list dialog follows what a command did.
ManualHubList::Change saved(bool written) {
    Bus::postSignal<EVT_MANUAL_HUBS_CHANGED>();
    return written ? ManualHubList::Change::Made : ManualHubList::Change::NotSaved;
}
}  // namespace

ManualHubList::Change ManualHubList::add(Application& app, const wxString& entry) {
    wxString list = app.configReadString(key, wxString());
    for (const wxString& existing : wxSplit(list, ',', '\0'))
        if (existing == entry) return Change::Unchanged;
    // Example: an empty list and "b:2" give "b:2"; the list "a:1" and "b:2" give "a:1,b:2".
    list += list.empty() ? entry : "," + entry;
    return saved(app.configWriteString(key, list));
}

ManualHubList::Change ManualHubList::remove(Application& app, const wxString& entry) {
    wxArrayString kept;
    bool matched = false;
    // Example: "a:1,,b:2" less "a:1" is written as "b:2", since empty pieces are dropped; with no
    // match nothing is written.
    for (const wxString& existing : wxSplit(app.configReadString(key, wxString()), ',', '\0')) {
        if (existing == entry)
            matched = true;
        else if (!existing.empty())
            kept.Add(existing);
    }
    if (!matched) return Change::Unchanged;
    return saved(app.configWriteString(key, wxJoin(kept, ',', '\0')));
}

// SettingsDialogController: the client's advanced settings (language, TLS files and ports, auto-use
// qualification and delays, ping, compression, lookup timings) and the restore-defaults button. Saved
// settings take effect through a restart: a confirmed Save writes the configuration, marks the program (or,
// in the service front end, the background service) to start again and posts EVT_APP_EXIT_REQUEST without
// the in-use question. Save with nothing changed asks nothing and writes nothing. A number field stores its
// decimal value raised to its lower bound (SettingsEntryCheck); Save with a ping time-out not above the ping
// period says so in a box naming both fields, and the dialog stays open on the field to mend; so does Save
// with a certificate file that cannot be read (CertificatePathCheck), naming the field and the path.
//
// The constructor runs the dialog modally and saves after the loop, still inside the constructor.
// Messages, questions and file choosers go through `prompts`; `sendServiceCommand` (the front end's way to the
// background service) defaults to the command client. Main thread only; nothing passed in is owned.
#pragma once

#include <functional>
#include <vector>

#include <wx/dialog.h>

class Application;
class DialogPrompts;

class SettingsDialogController {
public:
    using ServiceCommandSender = std::function<void(const wxString& command)>;

    SettingsDialogController(wxWindow* parent, Application* application, DialogPrompts* prompts,
                             ServiceCommandSender sendServiceCommand = nullptr);
    ~SettingsDialogController();

    // The values of the controls in the order of the settings table (texts; check boxes as "1"/"0"; the
    // language as its code, empty when none is selected).
    std::vector<wxString> currentValues();

private:
    void readSettings();
    void fillLanguages(const wxString& code);
    void handleSave();
    void handleSaveButtonPressed(wxCommandEvent& event);
    // True when the fields hold a combination that would drop every server link (SettingsEntryCheck): the
    // user is told in a box over the dialog, and the dialog stays open with the field to mend focused and its
    // text selected.
    bool refuseEntry();
    // True when a certificate field names a file that cannot be read (CertificatePathCheck): the user is told
    // which field and path, and the dialog stays open on that field.
    bool refuseCertificatePath();
    void showField(const char* control);
    void handleCancelButtonPressed(wxCommandEvent& event);
    void handleClientCertBrowseButtonPressed(wxCommandEvent& event);
    void handleCaAuthFileButtonPressed(wxCommandEvent& event);
    void handleRestoreDefaultsButtonPressed(wxCommandEvent& event);
    void browse(const char* control, const wxString& message, const wxString& wildcard);

    Application* application;
    DialogPrompts* prompts;
    ServiceCommandSender sendServiceCommand;
    wxDialog dialog;
    std::vector<wxString> openingValues;
};

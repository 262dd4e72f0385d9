/*
 * Runs the advanced settings dialog from the table kSettings, whose row order is shared by
 * readSettings, currentValues, handleSave and refuseEntry, so a row's index is also the index of
 * its value, and the language code is appended after the last row. The constructor fills the
 * controls from the configuration and records the opening values before the dialog runs. Save is
 * checked by refuseEntry and then refuseCertificatePath; only a dialog ended with kSaveResult
 * reaches handleSave. Restore defaults and a confirmed save both end with an exit request rather
 * than applying anything while running.
 */
#include "dialogs/SettingsDialogController.h"

#include <algorithm>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialogs/CertificatePathCheck.h"
#include "dialogs/DialogParts.h"
#include "dialogs/DialogPrompts.h"
#include "dialogs/DialogTexts.h"
#include "dialogs/SettingsEntryCheck.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/Application.h"
#include "foundation/EventBus.h"
#include "foundation/Translations.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/SettingDefaults.h"
#include "ipc/PosixIPCClient.h"

namespace {
// A tab page's rows each start with a label before their field: the labels of one page get one width, so
// that the fields of the page line up.
void alignRowLabels(wxWindow& page) {
    // Only a label that is the first item of a horizontal box sizer holding more than one item
    // counts as a row label; other static texts keep their own width.
    std::vector<wxStaticText*> labels;
    for (wxWindow* child : page.GetChildren()) {
        auto* label = dynamic_cast<wxStaticText*>(child);
        auto* row = label ? dynamic_cast<wxBoxSizer*>(label->GetContainingSizer()) : nullptr;
        if (row && row->GetOrientation() == wxHORIZONTAL && row->GetItemCount() > 1 &&
            row->GetItem(size_t(0))->GetWindow() == label)
            labels.push_back(label);
    }
    // Two row labels with best widths 80 and 120 both get a minimum width of 120; the -1 height
    // leaves their height unchanged.
    int widest = 0;
    for (wxStaticText* label : labels) widest = std::max(widest, label->GetBestSize().x);
    for (wxStaticText* label : labels) label->SetMinSize(wxSize(widest, -1));
}

void alignRowLabels(wxDialog& dialog) {
    // Each notebook page is aligned on its own, so widths differ between tabs; with no notebook
    // nothing is aligned.
    auto* book = DialogParts::find<wxNotebook>(dialog, "settingsNotebook");
    for (size_t page = 0; book && page < book->GetPageCount(); ++page) alignRowLabels(*book->GetPage(page));
}

enum class Kind { Text, Flag, Int, Long };

struct Setting {
    const char* control;
    const char* key;
    Kind kind;
    // A number stored as text has a null textDefault, and readSettings then writes numberDefault
    // with "%ld", so a default of 5 is read with "5" as its fallback.
    const char* textDefault;  // text settings; null for a number stored as text (numberDefault written out)
    long numberDefault;       // number settings (Int, Long) and numbers stored as text
    const char* label;        // the translation key of the field's label; null for the check boxes
};

// Rows of the settings that foundation/SettingDefaults holds, with their keys and defaults from there.
constexpr Setting number(const char* control, const NumberSetting& setting, Kind kind, const char* label) {
    // For Int and Long rows the empty textDefault is never read, because readSettings uses
    // numberDefault for those kinds.
    return {control, setting.key, kind, kind == Kind::Text ? nullptr : "", setting.defaultValue, label};
}
constexpr Setting text(const char* control, const TextSetting& setting, const char* label) {
    return {control, setting.key, Kind::Text, setting.defaultValue, 0, label};
}

// In the order of reading. The two flags default to the application's current qualification.
using D = SettingDefaults;
// Rows are matched by position elsewhere, so inserting or reordering rows moves the meaning of
// every later index in the value vector.
const Setting kSettings[] = {
    {"clientCertFileTextCtrl", "/General/SSLClientCert", Kind::Text, "", 0, "CLIENT_CERTIFICATE_FILE"},
    {"caAuthFileTextCtrl", "/General/SSLCAFile", Kind::Text, "", 0, "CERTIFICATE_AUTHORITY_FILE"},
    {"autoUseQualifyNameCheckBox", "/General/QualifyByName", Kind::Flag, "", 0, nullptr},
    {"autoUseQualifyInterfaceCheckBox", "/General/QualifyByInterface", Kind::Flag, "", 0, nullptr},
    number("settingsAutoUseDelayTextCtrl", D::autoUseDelay, Kind::Text, "AUTOUSE_DELAY"),
    number("settingsAutoUseRetryDelayTextCtrl", D::retryAutoUseDelay, Kind::Text, "AUTOUSE_RETRY_DELAY"),
    number("serverPingPeriodTextCtrl", D::pingInterval, Kind::Int, "SERVER_PING_PERIOD"),
    number("serverPingTimeoutTextCtrl", D::pingTimeout, Kind::Int, "SERVER_PING_TIMEOUT"),
    number("compressionThresholdTextCtrl", D::compressionLimit, Kind::Long, "COMPRESSION_THRESHOLD"),
    number("settingsLookupPeriodTextCtrl", D::autoRefreshLookupPeriod, Kind::Long, "LOOK_FOR_SERVERS_EVERY"),
    number("settingsLookupWaitTextCtrl", D::bonjourLookupTimeout, Kind::Long, "LISTEN_FOR_SERVERS_FOR"),
    number("settingsLookupResolutionTextCtrl", D::bonjourResolverTimeout, Kind::Long, "WAIT_FOR_RESOLUTION_FOR"),
    text("sslPortTextCtrl", D::sslPort, "SSL_PORT_LABEL"),
};
const char* const kLanguageKey = "/General/Language";

struct Language {
    const char* label;
    const char* code;
};
// The position in this table is the wxChoice index: fillLanguages appends in this order and
// currentValues maps a selection back through it.
const Language kLanguages[] = {{"English", "EN-US"}, {"Chinese", "ZH-CN"}, {"French", "FR-FR"},
                               {"Russian", "RU-RU"}, {"German", "DE-DE"},  {"Italian", "IT-IT"},
                               {"Spanish-S.America", "ES-AR"}};

// The return codes of the modal loop; the constructor saves only for kSaveResult, so Cancel and
// Restore defaults never write the settings.
const int kSaveResult = 1;
const int kCancelResult = 0;
const int kRestoreResult = 2;

// The index of the setting of `key` in kSettings.
size_t settingIndex(const char* key) {
    // Keys are compared as text, so the key's pointer need not be the one in the table.
    for (size_t i = 0; i < WXSIZEOF(kSettings); ++i)
        if (wxString(kSettings[i].key) == key) return i;
    // A key not in the table gives 0, the first row.
    return 0;
}
}  // namespace

SettingsDialogController::SettingsDialogController(wxWindow* parent, Application* application, DialogPrompts* prompts,
                                                   ServiceCommandSender sender)
    : application(application), prompts(prompts), sendServiceCommand(std::move(sender)) {
    // With no sender given, the command goes to the service through the IPC client, and its answer
    // and error text are dropped.
    if (!sendServiceCommand)
        sendServiceCommand = [](const wxString& command) {
            wxString answer, error;
            PosixIPCClient::issueIPCCommand(command, answer, error);
        };
    DialogParts::load(dialog, parent, "settingsDialog");
    // Controls are filled before the handlers are bound, and openingValues is taken from the
    // filled controls.
    readSettings();
    dialog.Bind(wxEVT_BUTTON, &SettingsDialogController::handleSaveButtonPressed, this, XRCID("settingsSaveButton"));
    dialog.Bind(wxEVT_BUTTON, &SettingsDialogController::handleCancelButtonPressed, this,
                XRCID("settingsCancelButton"));
    dialog.Bind(wxEVT_BUTTON, &SettingsDialogController::handleClientCertBrowseButtonPressed, this,
                XRCID("clientCertBrowseButton"));
    dialog.Bind(wxEVT_BUTTON, &SettingsDialogController::handleCaAuthFileButtonPressed, this,
                XRCID("caAuthBrowseButton"));
    dialog.Bind(wxEVT_BUTTON, &SettingsDialogController::handleRestoreDefaultsButtonPressed, this,
                XRCID("settingsDefaultsButton"));
    dialog.SetEscapeId(XRCID("settingsCancelButton"));  // Escape presses Cancel
    alignRowLabels(dialog);
    // Fitted, unlike the layout's fixed size: every tab and field shows, the layout's size the least.
    if (DialogParts::runModal(dialog) == kSaveResult) handleSave();
}

SettingsDialogController::~SettingsDialogController() = default;

void SettingsDialogController::readSettings() {
    for (const Setting& setting : kSettings) {
        if (setting.kind == Kind::Flag) {
            // The check box rows use the application's current qualification as the fallback: a
            // key ending in "Name" takes qualifyByName, any other takes qualifyByInterface.
            const bool current = wxString(setting.key).EndsWith("Name") ? application->flags.qualifyByName
                                                                        : application->flags.qualifyByInterface;
            const bool value = application->configReadBool(setting.key, current);
            if (auto* box = DialogParts::find<wxCheckBox>(dialog, setting.control)) box->SetValue(value);
            continue;
        }
        wxString text;
        if (setting.kind == Kind::Text)
            text = application->configReadString(setting.key, setting.textDefault
                                                                  ? wxString(setting.textDefault)
                                                                  : wxString::Format("%ld", setting.numberDefault));
        else if (setting.kind == Kind::Int)
            text = wxString::Format("%d", application->configReadInt(setting.key, int(setting.numberDefault)));
        else
            text = wxString::Format("%ld", application->configReadLong(setting.key, setting.numberDefault));
        // ChangeValue fills the field without sending a text-change event; a missing control is
        // skipped silently.
        if (auto* field = DialogParts::find<wxTextCtrl>(dialog, setting.control)) field->ChangeValue(text);
    }
    // An unknown or missing code leaves the choice without a selection, and currentValues then
    // reports an empty language.
    fillLanguages(application->configReadString(kLanguageKey, "EN-US"));
    // Taken after every control is filled, so a Save with no edits compares equal and handleSave
    // returns without asking.
    openingValues = currentValues();
}

void SettingsDialogController::fillLanguages(const wxString& code) {
    auto* choice = DialogParts::find<wxChoice>(dialog, "languageChoice");
    if (!choice) return;
    // Cleared first so that a second call does not append the languages twice.
    choice->Clear();
    for (const Language& language : kLanguages) {
        const int index = choice->Append(language.label);
        if (code == language.code) choice->SetSelection(index);
    }
}

std::vector<wxString> SettingsDialogController::currentValues() {
    std::vector<wxString> values;
    for (const Setting& setting : kSettings) {
        if (setting.kind == Kind::Flag) {
            auto* box = DialogParts::find<wxCheckBox>(dialog, setting.control);
            // A missing check box counts as "0" and a missing text field as an empty string, so
            // the vector always has one entry per row plus the language.
            values.push_back(box && box->GetValue() ? "1" : "0");
        } else {
            auto* field = DialogParts::find<wxTextCtrl>(dialog, setting.control);
            values.push_back(field ? field->GetValue() : wxString());
        }
    }
    auto* choice = DialogParts::find<wxChoice>(dialog, "languageChoice");
    const int selected = choice ? choice->GetSelection() : wxNOT_FOUND;
    // A selection outside the table, or none, gives an empty code.
    values.push_back(selected >= 0 && selected < int(WXSIZEOF(kLanguages)) ? wxString(kLanguages[selected].code)
                                                                            : wxString());
    return values;
}

void SettingsDialogController::handleSave() {
    const std::vector<wxString> values = currentValues();
    // The comparison covers every row and the language, so editing a field and then typing back
    // its old text counts as no change.
    if (values == openingValues) return;
    // Over the main window, as every other box: the dialog has gone, and a box of no parent opens at the
    // screen's centre.
    if (prompts->askQuestion(dialog.GetParent(), Translations::getString("SAVE_SETTINGS_RESTART_QUESTION"),
                             MessageBoxStyle::yesNoButtons | MessageBoxStyle::iconQuestion, "", "", "") != wxID_YES)
        return;
    // Texts and flags first, then the numbers, then the language and the TLS port list.
    size_t sslPort = 0;
    // The row of the TLS port is skipped here and written after the language, last of all.
    for (size_t i = 0; i < WXSIZEOF(kSettings); ++i) {
        const Setting& setting = kSettings[i];
        if (setting.key == wxString(D::sslPort.key)) {
            sslPort = i;
            continue;
        }
        if (setting.kind == Kind::Text)
            application->configWriteString(setting.key, values[i]);
        else if (setting.kind == Kind::Flag)
            application->configWriteBool(setting.key, values[i] == "1");
        else
            application->configWriteInt(setting.key, SettingsEntryCheck::storedValue(setting.key, values[i]), true);
    }
    application->configWriteString(kLanguageKey, values.back());
    application->configWriteString(kSettings[sslPort].key, values[sslPort]);
    // The front end restarts the background service; otherwise the client itself is relaunched
    // after the exit.
    if (application->flags.serviceFrontEnd)
        application->flags.restartServiceOnExit = true;
    else
        application->flags.relaunchClientOnExit = true;
    AppExitRequestPayload exit;
    exit.askIfInUse = false;
    // askIfInUse false makes the exit go ahead without the in-use question, since the user has
    // already confirmed.
    Bus::post<EVT_APP_EXIT_REQUEST>(exit);
}

void SettingsDialogController::handleSaveButtonPressed(wxCommandEvent&) {
    // The certificate check runs only when the entry check passes; either refusal leaves the
    // dialog open.
    if (!refuseEntry() && !refuseCertificatePath()) DialogParts::endModal(dialog, kSaveResult);
}

bool SettingsDialogController::refuseCertificatePath() {
    const std::vector<wxString> values = currentValues();
    const char* const controls[] = {"clientCertFileTextCtrl", "caAuthFileTextCtrl"};
    std::vector<CertificatePathCheck::Field> fields;
    // Fields are built in the order of controls, so the refused index from CertificatePathCheck
    // indexes controls directly.
    for (const char* control : controls)
        for (size_t i = 0; i < WXSIZEOF(kSettings); ++i)
            if (wxString(kSettings[i].control) == control)
                fields.push_back({Translations::getString(kSettings[i].label), values[i]});
    size_t refused = 0;
    wxString message;
    // The second argument is true only outside the service front end.
    if (!CertificatePathCheck::refusal(fields, !application->flags.serviceFrontEnd, &refused, &message)) return false;
    showField(controls[refused]);
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(message, MessageBoxStyle::error));
    return true;
}

bool SettingsDialogController::refuseEntry() {
    const std::vector<wxString> values = currentValues();
    std::vector<SettingsEntryCheck::Field> fields;
    std::vector<size_t> settingOfField;
    for (size_t i = 0; i < WXSIZEOF(kSettings); ++i)
        if (kSettings[i].kind != Kind::Flag) {
            // Only non-flag rows are checked; settingOfField maps each checked field back to its
            // row in kSettings.
            fields.push_back({kSettings[i].key, Translations::getString(kSettings[i].label), values[i]});
            settingOfField.push_back(i);
        }
    size_t refused = 0;
    wxString message;
    if (!SettingsEntryCheck::refusal(fields, &refused, &message)) return false;
    // The field to mend is the time-out, unless the period alone was changed.
    size_t setting = settingOfField[refused];
    const size_t period = settingIndex(D::pingInterval.key);
    // Example: period changed from 10 to 40 while the time-out stays 30; when the refused row is
    // unchanged and the period was edited, the period field gets the focus instead.
    if (values[period] != openingValues[period] && values[setting] == openingValues[setting]) setting = period;
    // Over the dialog, which stays open; once the box is closed the field has the focus and its text is
    // selected, so what is typed next replaces it.
    prompts->showMessage(&dialog, message, MessageBoxStyle::error);
    // Called after the box closes, so the focus and selection set by showField are not taken by
    // the box.
    showField(kSettings[setting].control);
    return true;
}

void SettingsDialogController::showField(const char* control) {
    auto* field = DialogParts::find<wxTextCtrl>(dialog, control);
    auto* book = DialogParts::find<wxNotebook>(dialog, "settingsNotebook");
    // With no such text field nothing changes, not even the tab.
    if (!field) return;
    for (size_t page = 0; book && page < book->GetPageCount(); ++page)
        if (book->GetPage(page)->IsDescendant(field)) book->SetSelection(page);
    field->SetFocus();
    field->SelectAll();
}

void SettingsDialogController::handleCancelButtonPressed(wxCommandEvent&) {
    DialogParts::endModal(dialog, kCancelResult);
}

void SettingsDialogController::handleRestoreDefaultsButtonPressed(wxCommandEvent&) {
    // Over the dialog, which stays open (and is centred on the main window).
    if (prompts->askQuestion(&dialog, Translations::getString("CLEAR_SETTINGS_TO_DEFAULTS_QUESTION"),
                             MessageBoxStyle::yesNoButtons | MessageBoxStyle::iconQuestion, "", "", "") != wxID_YES)
        return;
    // In the front end the service is asked to delete its configuration when it exits, then
    // restarted; otherwise the client deletes its own configuration on exit and relaunches.
    if (application->flags.serviceFrontEnd) {
        sendServiceCommand("DELETE_CONFIG_ON_EXIT");
        application->flags.restartServiceOnExit = true;
    } else {
        application->flags.deleteConfigOnExit = true;
        application->flags.relaunchClientOnExit = true;
    }
    AppExitRequestPayload exit;
    exit.askIfInUse = false;
    Bus::post<EVT_APP_EXIT_REQUEST>(exit);
    // Ends the loop with kRestoreResult, so the constructor does not save over the deleted
    // configuration.
    DialogParts::endModal(dialog, kRestoreResult);
}

void SettingsDialogController::browse(const char* control, const wxString& message, const wxString& wildcard) {
    wxString path;
    // Cancelling the file chooser leaves the field as it was.
    if (!prompts->chooseFile(&dialog, message, wildcard, &path)) return;
    // SetValue, unlike ChangeValue in readSettings, sends the text-change event as if the path
    // were typed.
    if (auto* field = DialogParts::find<wxTextCtrl>(dialog, control)) field->SetValue(path);
}

void SettingsDialogController::handleClientCertBrowseButtonPressed(wxCommandEvent&) {
    browse("clientCertFileTextCtrl", "Certificate file", "Certificate files (*.pem)|*.pem");
}

void SettingsDialogController::handleCaAuthFileButtonPressed(wxCommandEvent&) {
    browse("caAuthFileTextCtrl", "CA Certificate file", "CA Certificate files (*.pem)|*.pem");
}

// UserReplies: how this run tells the user something or asks a yes/no question, as suits the run mode: a
// "-r" file, standard error (service, "-t" and console runs), or the window toolkit's message box.
//
// Owned by the application object; reads its start options and run flags (not owned, they outlive it).
// Main thread only (the window interaction is modal).
#pragma once

#include <wx/string.h>

struct RunFlags;
struct StartOptions;
class UserInteraction;

class UserReplies {
public:
    UserReplies(const StartOptions& options, const RunFlags& flags) : options_(options), flags_(flags) {}

    // Installed by the desktop shell; null in the console shell. Not owned.
    void setInteraction(UserInteraction* interaction) { interaction_ = interaction; }
    UserInteraction* interaction() const { return interaction_; }

    // Delivers `text`: written over the "-r" file when one is named (logged when the file cannot be
    // opened), else to standard error without a window or for "-t", else in a box of `style` (wx message-box
    // bits; an information box unless said otherwise).
    void deliver(const wxString& text, long style = 0);
    // Ends the box deliver() shows now, as its OK does (a signal that ends the run); nothing without one.
    void endMessage();
    // True when deliver() writes to standard error in this run (no "-r" file; a service, "-t" or no window).
    bool deliversToStandardError() const;
    // A yes/no question in a box. Without a window (service mode, console) it is logged and answered yes.
    // Returns wxYES (2) or wxNO (8).
    int ask(const wxString& text, int style);
    // Tells the outcome of something asked from the window after the window has gone (the run is ending):
    // on standard error and, where the run has the window toolkit, in a box of `style` of its own (wx
    // message-box bits); into the "-r" file instead when one is named.
    void tellAfterWindow(const wxString& text, long style);

private:
    bool writeToRedirectFile(const wxString& text);
    static void writeToStandardError(const wxString& text);

    const StartOptions& options_;
    const RunFlags& flags_;
    UserInteraction* interaction_ = nullptr;
};

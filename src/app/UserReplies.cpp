/*
 * Routes each message to one target chosen from the start options and run flags: the "-r" file
 * first, then standard error, then the interaction's box. ask() puts a yes/no question and answers
 * yes itself when there is no window. tellAfterWindow reports an outcome once the window is gone.
 */
#include "app/UserReplies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <wx/ffile.h>
#include <wx/log.h>

#include "app/StartOptions.h"
#include "core/UserInteraction.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/RunFlags.h"
#include "foundation/TrustedLink.h"

void UserReplies::deliver(const wxString& text, long style) {
    if (!options_.redirectPath.empty()) {
        // A file that cannot be opened does not fall through to standard error or a box; the text
        // goes to the log instead.
        if (!writeToRedirectFile(text)) wxLogMessage("%s", text);
        return;
    }
    if (deliversToStandardError()) {
        writeToStandardError(text);
        return;
    }
    // Reached only with an interaction set, since without one deliversToStandardError is true; a
    // style of 0 means an information box.
    interaction_->showMessage(text, style != 0 ? style : long(MessageBoxStyle::information), !flags_.guiActive);
}

void UserReplies::endMessage() {
    if (interaction_) interaction_->endMessage();
}

bool UserReplies::deliversToStandardError() const {
    // A "-r" file wins over every other rule; otherwise a service, a missing interaction or a "-t"
    // run means standard error.
    return options_.redirectPath.empty() && (flags_.daemonMode || !interaction_ || options_.sendsCommand);
}

int UserReplies::ask(const wxString& text, int style) {
    // Without a window the question is only logged, and wxYES is returned as if the user had
    // agreed.
    if (flags_.daemonMode || !interaction_) {
        wxLogMessage("%s -> defaulting to YES because client is running as a service", text);
        return MessageBoxStyle::yes;
    }
    return interaction_->askYesNo(text, style | int(MessageBoxStyle::yesNoButtons));
}

void UserReplies::tellAfterWindow(const wxString& text, long style) {
    if (!options_.redirectPath.empty()) {
        deliver(text);
        return;
    }
    // Standard error always gets the text; a box follows only when there is an interaction and the
    // run is not in service mode.
    writeToStandardError(text);
    if (interaction_ && !flags_.daemonMode) interaction_->showMessage(text, style, true);
}

bool UserReplies::writeToRedirectFile(const wxString& text) {
    // Another user's link at the path is not followed (a reply must not overwrite a file of ours).
    const int fd = TrustedLink::open(options_.redirectPath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    wxFFile file(fdopen(fd, "w"));
    if (!file.IsOpened()) {
        ::close(fd);
        return false;
    }
    const wxString line = text + "\n";  // utf8_str() points into the string: keep it alive
    wxScopedCharBuffer bytes = line.utf8_str();
    file.Write(bytes.data(), bytes.length());
    file.Close();
    // The results of Write and Close are not looked at; true means only that the file was opened.
    return true;
}

void UserReplies::writeToStandardError(const wxString& text) {
    wxScopedCharBuffer bytes = text.utf8_str();
    fwrite(bytes.data(), 1, bytes.length(), stderr);
    // A line end is added only when the text has none, so each reply ends its line exactly once.
    if (!text.EndsWith("\n")) fputc('\n', stderr);
    fflush(stderr);
}

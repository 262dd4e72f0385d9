// EntryDialogSteps: the steps the window tests share in the program's list dialogs (Specify Hubs, Specify
// Reverse Clients, Ignored Devices) under a window manager: an entry typed into the dialog's Add prompt
// (Alt+A), the message box that answers a step awaited and read as assistive technology reads it (then
// closed with Return), a control clicked where the screen shows it.
// Ownership: holds the run and the reader (not owned), which outlive it. Threading: the test's thread.
#pragma once

#include <string>
#include <vector>

#include "support/AccessibleWindows.h"
#include "support/ManagedRun.h"

namespace testsupport {

class EntryDialogSteps {
public:
    EntryDialogSteps(ManagedRun& run, AccessibleWindows& reader) : run_(run), reader_(reader) {}

    // Types `text` (empty: clears the field) into the prompt that Alt+A opens in `dialog` and presses
    // Return (`confirm`) or Escape. The windows shown while the prompt was up, for expectMessage.
    std::vector<std::string> add(const std::string& dialog, const std::string& text, bool confirm = true);
    // Waits for the message box that follows `before` (the windows shown before the step) and holds
    // `expected`; shoots it as `shot` when not empty, then closes it with Return.
    void expectMessage(const std::vector<std::string>& before, const std::string& expected,
                       const std::string& shot = "");
    // Clicks the middle of `node` (screen coordinates).
    void click(const AccessibleNode& node);

private:
    ManagedRun& run_;
    AccessibleWindows& reader_;
};

}  // namespace testsupport

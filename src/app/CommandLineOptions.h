// The program's command-line option table, shared by the run-mode decision in main() (which must know,
// before any window toolkit starts, whether a switch is a one-shot action) and by LocalApplication.
#pragma once

#include <wx/cmdline.h>
#include <wx/string.h>

namespace CommandLineOptions {

// Sets the logo, declares every option in order and sets "-" as the only switch character.
void declare(wxCmdLineParser& parser);

// The logo line: "Quorvane Client 5.4.7, Use USB devices over a network".
wxString logo();

// True when the parsed line asks for a one-shot action or the background service ("-h", "-t", "-d", "-x",
// "-y", "-i", "-u", "-w", "-n" in any spelling), i.e. something that must run without a window.
bool wantsConsole(int argc, char** argv);

}  // namespace CommandLineOptions

// GUIFrame: the class of the main window. A plain frame; the main window's controller creates one and
// loads the layout object "mainFrame" into it. Owned by the toolkit once shown (destroyed with Destroy()).
#pragma once

#include <wx/frame.h>

class GUIFrame : public wxFrame {
public:
    GUIFrame() = default;
    ~GUIFrame() override = default;
};

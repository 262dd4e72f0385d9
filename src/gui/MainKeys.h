// MainKeys: the main window's keys that have no menu item. Shift+F10 opens the focused node's menu at the
// node; Alt+D toggles debug logging; Alt+C asks for a custom command (one that would do nothing, not
// DRIVER or USER or a USER command the client does not know, is answered with a message that says why,
// not sent); Shift+F8 forgets every locally saved
// device password, Shift+F9 the focused device's. Every other key passes on.
//
// Ownership: owned by GUIController; holds no state of its own. `app`, `frame`, `tree`, `menus` and
// `prompts` are not owned and outlive it (the key binding lives on the frame and goes with it).
// Threading: main thread only.
#pragma once

#include <wx/event.h>

class Application;
class GuiPrompts;
class MainMenus;
class MainTree;
class wxFrame;
class wxKeyEvent;

class MainKeys : public wxEvtHandler {
public:
    MainKeys(Application* app, wxFrame* frame, MainTree& tree, MainMenus& menus, GuiPrompts& prompts);
    MainKeys(const MainKeys&) = delete;
    MainKeys& operator=(const MainKeys&) = delete;

private:
    void handleKeyDown(wxKeyEvent& event);
    void askCustomCommand();
    void forgetFocusedDevicePassword();

    Application* app;
    wxFrame* frame;
    MainTree& tree;
    MainMenus& menus;
    GuiPrompts& prompts;
};

// LayoutResources: makes the embedded layout file loadable. The constructor registers the XRC handlers,
// a PNG image handler ("PNG file") and a memory file-system handler, translates "UserInterface.xrc" into
// the current language, puts it (and "usb.png") into the memory file system and loads
// "memory:UserInterface.xrc"; the destructor undoes all of it. One instance at a time, owned by the main
// window's controller. Main thread only.
#pragma once

#include <wx/string.h>

class wxImageHandler;
class wxMemoryFSHandler;

class LayoutResources {
public:
    LayoutResources();
    ~LayoutResources();
    LayoutResources(const LayoutResources&) = delete;
    LayoutResources& operator=(const LayoutResources&) = delete;

    // True when the translated layout loaded.
    bool loaded() const { return loaded_; }

    // The layout text translated into the current language (what the constructor loads).
    static wxString translatedLayout();

private:
    wxImageHandler* pngHandler_ = nullptr;        // owned by wxImage while registered
    wxMemoryFSHandler* memoryFsHandler_ = nullptr;  // owned by us; registered with wxFileSystem
    bool loaded_ = false;
};

/*
 * Makes the translated layout loadable by URL: the constructor registers the image and file-system
 * handlers and the memory files, and the destructor takes them down again in reverse order.
 */
#include "gui/LayoutResources.h"

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/xrc/xmlres.h>

#include "foundation/EmbeddedResources.h"
#include "foundation/Translations.h"

namespace {
const char* const kLayoutFile = "UserInterface.xrc";
const char* const kLayoutUrl = "memory:UserInterface.xrc";
const char* const kIconFile = "usb.png";
const char* const kPngHandlerName = "PNG file";
}  // namespace

wxString LayoutResources::translatedLayout() { return Translations::translateXRC(getDataFromBinary(kLayoutFile)); }

LayoutResources::LayoutResources() {
    wxXmlResource::Get()->InitAllHandlers();
    // A handler is added only when none named "PNG file" exists yet; otherwise pngHandler_ stays
    // null, so the destructor removes only a handler that this object added.
    if (!wxImage::FindHandler(kPngHandlerName)) {
        pngHandler_ = new wxPNGHandler;
        pngHandler_->SetName(kPngHandlerName);
        wxImage::AddHandler(pngHandler_);
    }
    memoryFsHandler_ = new wxMemoryFSHandler;
    wxFileSystem::AddHandler(memoryFsHandler_);
    const wxString text = translatedLayout();
    // The layout is stored as UTF-8 bytes, and `layout` holds that buffer for the whole AddFile
    // call.
    const wxScopedCharBuffer layout = text.utf8_str();
    wxMemoryFSHandler::AddFile(kLayoutFile, layout.data(), layout.length());
    const EmbeddedBytes icon = getEmbeddedBytes(kIconFile);
    wxMemoryFSHandler::AddFile(kIconFile, icon.data, icon.size);
    // Load reads through the memory: scheme, so it must come after the handler registration and
    // both AddFile calls; a failure only leaves loaded_ false.
    loaded_ = wxXmlResource::Get()->Load(kLayoutUrl);
}

LayoutResources::~LayoutResources() {
    wxXmlResource::Get()->Unload(kLayoutUrl);
    wxMemoryFSHandler::RemoveFile(kLayoutFile);
    wxMemoryFSHandler::RemoveFile(kIconFile);
    wxFileSystem::RemoveHandler(memoryFsHandler_);
    delete memoryFsHandler_;
    if (pngHandler_) wxImage::RemoveHandler(kPngHandlerName);  // deletes it
}

// Icons and bitmaps made from the embedded PNG files. Main thread only (they create toolkit images).
// A PNG image handler must be registered with wxImage before the first call (LayoutResources does).
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

// The embedded PNG file `name` as an icon; an icon that is not valid (IsOk() false) when there is no such
// file or its bytes are not a PNG image.
wxIcon loadIcon(wxString name);

// The embedded PNG file `name` decoded as an image; an invalid image on failure.
wxImage loadEmbeddedImage(const wxString& name);

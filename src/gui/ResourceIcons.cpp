/*
 * Decodes embedded PNG data into wxImage and wxIcon. Every failure yields an invalid object rather
 * than an error.
 */
#include "gui/ResourceIcons.h"

#include <wx/mstream.h>

#include "foundation/EmbeddedResources.h"

wxImage loadEmbeddedImage(const wxString& name) {
    const wxString data = getDataFromBinary(name);
    // The bytes arrive as one wxString character per byte, and Latin-1 maps each back to one byte.
    // A length mismatch means a character outside that range.
    const wxCharBuffer bytes = data.mb_str(wxConvISO8859_1);
    if (data.empty() || bytes.length() != data.length()) return wxImage();
    wxMemoryInputStream stream(bytes.data(), data.length());
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG, -1)) return wxImage();
    return image;
}

wxIcon loadIcon(wxString name) {
    wxIcon icon;
    const wxImage image = loadEmbeddedImage(name);
    if (!image.IsOk()) return icon;
    icon.CopyFromBitmap(wxBitmap(image, wxBITMAP_SCREEN_DEPTH, 1.0));
    return icon;
}

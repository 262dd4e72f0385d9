/*
 * Looks up files compiled into the program by exact name in the generated table. It hands out
 * either their raw bytes or a string decoded according to the file type.
 */
#include "EmbeddedResources.h"

#include <cstddef>

// Generated at build time from resources/ (cmake/EmbedResources.cmake); ends with a null name.
struct QvEmbeddedResource {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};
extern const QvEmbeddedResource qvEmbeddedResources[];

namespace {

const QvEmbeddedResource* findResource(const wxString& name) {
    if (name.empty()) return nullptr;
    // A linear scan runs up to the null-named entry that ends the table, and the first entry with
    // that name wins.
    for (const QvEmbeddedResource* r = qvEmbeddedResources; r->name; ++r)
        if (name == wxString::FromUTF8(r->name)) return r;
    return nullptr;
}

bool isPng(const wxString& name) { return name.EndsWith(".png"); }

// One character per byte, the character's code being the byte's value.
wxString latin1(const unsigned char* data, std::size_t size) {
    wxString text;
    text.reserve(size);
    // Each byte becomes the code point of the same value, so 0xFF becomes U+00FF and a NUL byte
    // stays in the string.
    for (std::size_t i = 0; i < size; ++i) text.append(1, wxUniChar(static_cast<unsigned>(data[i])));
    return text;
}

}  // namespace

wxString getDataFromBinary(const wxString& name) {
    const QvEmbeddedResource* r = findResource(name);
    if (!r) return wxString();
    return decodeEmbeddedFile(name, r->data, r->size);
}

EmbeddedBytes getEmbeddedBytes(const wxString& name) {
    EmbeddedBytes bytes;
    if (const QvEmbeddedResource* r = findResource(name)) {
        bytes.data = r->data;
        bytes.size = r->size;
    }
    return bytes;
}

wxString decodeEmbeddedFile(const wxString& name, const unsigned char* data, std::size_t size) {
    // Only a lowercase ".png" ending selects the byte-per-character form. Any other name is
    // decoded as UTF-8 over the given size, not up to a NUL.
    if (isPng(name)) return latin1(data, size);
    return wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
}

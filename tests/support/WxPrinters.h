// Lets GoogleTest print wxString values as text in failure messages. Include in tests that compare them.
#pragma once

#include <ostream>

#include <wx/string.h>

inline void PrintTo(const wxString& text, std::ostream* out) { *out << '"' << text.utf8_str().data() << '"'; }

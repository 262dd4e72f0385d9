#include "foundation/CustomCommandText.h"

CustomCommandText::Kind CustomCommandText::kindOf(const wxString& command) {
    const wxString upper = command.Upper();
    if (upper.StartsWith("DRIVER,")) return Kind::Driver;
    if (upper.StartsWith("USER,")) return Kind::User;
    return Kind::Other;
}

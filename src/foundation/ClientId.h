// ClientId: the name this client gives the server at login, made from the user that runs it.
//
// Threading: any thread (reads the environment and the user database only).
#pragma once

#include <wx/string.h>

class ClientId {
public:
    ClientId() = delete;

    // The client id sent at login: "$SUDO_USER ($SUDO_USER)" when run through sudo, else
    // "<full name> (<login name>)" of the process's real user.
    static wxString calcClientId();
};

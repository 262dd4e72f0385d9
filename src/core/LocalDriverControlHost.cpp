/*
 * Forwards each driver control request to the application object app_ and its connection manager.
 */
#include "core/LocalDriverControlHost.h"

#include "core/LocalApplication.h"
#include "link/ConnectionManager.h"

int LocalDriverControlHost::connectionCount() {
    return app_.connectionManager ? app_.connectionManager->getConnectionCount() : 0;
}

int LocalDriverControlHost::askQuestion(const wxString& text, int style) { return app_.askQuestion(text, style); }

bool LocalDriverControlHost::bindClientDriver() {
    app_.bindClientDriver();
    // Success means a client driver exists after the bind call.
    return app_.clientDriver != nullptr;
}

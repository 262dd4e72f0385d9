/*
 * Answers each DriverControlHost call from the wrapped LocalApplication; a driver bind counts as
 * success unless its state is Failed.
 */
#include "app/LocalDriverControlHost.h"

#include "app/LocalApplication.h"

int LocalDriverControlHost::connectionCount() {
    return app_.connectionCount();
}

int LocalDriverControlHost::askQuestion(const wxString& text, int style) { return app_.askQuestion(text, style); }

bool LocalDriverControlHost::bindClientDriver() { return app_.bindClientDriver() != DriverBinding::Failed; }

// LocalDriverControlHost: the DriverControlHost of the client core: answers from LocalApplication (its
// connection manager, its question to the user and its driver bridge).
// Not owned by, and must not outlive, the LocalApplication it wraps. Main thread.
#pragma once

#include "core/DriverControlHost.h"

class LocalApplication;

class LocalDriverControlHost : public DriverControlHost {
public:
    explicit LocalDriverControlHost(LocalApplication& app) : app_(app) {}

    int connectionCount() override;
    int askQuestion(const wxString& text, int style) override;
    bool bindClientDriver() override;

private:
    LocalApplication& app_;
};

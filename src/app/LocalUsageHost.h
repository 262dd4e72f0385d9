// LocalUsageHost: the UsageHost of the client core: answers from LocalApplication (its configuration, its
// mirror, its driver bridge and its window interaction).
// Not owned by, and must not outlive, the LocalApplication it wraps. Main thread.
#pragma once

#include "core/UsageHost.h"

class LocalApplication;

class LocalUsageHost : public UsageHost {
public:
    explicit LocalUsageHost(LocalApplication& app) : app_(app) {}

    Application& application() override;
    StateMirror& stateMirror() override;
    DriverBinding bindClientDriver() override;
    void deleteConfigEntry(const wxString& key) override;
    void deleteConfigGroup(const wxString& group) override;
    bool askPassword(const wxString& prompt, wxString* answer) override;

private:
    LocalApplication& app_;
};

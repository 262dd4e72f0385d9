// LookupServiceList: the discovery services that the connection manager was given, in the order given.
//
// Ownership: owns the services: clear() (or the destructor) deletes them; the owner shuts them down first.
// Threading: main thread.
#pragma once

#include <memory>
#include <vector>

class LookupService;

class LookupServiceList {
public:
    LookupServiceList();
    ~LookupServiceList();
    LookupServiceList(const LookupServiceList&) = delete;
    LookupServiceList& operator=(const LookupServiceList&) = delete;

    // Takes the services over, added after any given before.
    void adopt(std::vector<std::unique_ptr<LookupService>> services);
    // The services in the order given (owned here).
    std::vector<LookupService*> services() const;

    // Stops every service now, on this thread (when the manager goes away without its shut-down).
    void stopAllNow();
    void shutdownAll();
    // Deletes the services.
    void clear();

private:
    std::vector<std::unique_ptr<LookupService>> services_;
};

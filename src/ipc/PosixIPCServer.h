// PosixIPCServer: the command server of a running instance (named pipes and a local socket).
// Owned by LocalApplication; start() on the main thread, shutdown() before deletion.
#pragma once

class LocalApplication;

class PosixIPCServer {
public:
    PosixIPCServer(LocalApplication* app, bool isService) : app_(app), isService_(isService) {}
    virtual ~PosixIPCServer() = default;
    // Creates the endpoints and starts the server's threads; false when an endpoint cannot be created.
    virtual bool start();
    // Stops the threads; the server may be deleted afterwards.
    virtual void shutdown();

private:
    LocalApplication* app_;
    bool isService_;
};

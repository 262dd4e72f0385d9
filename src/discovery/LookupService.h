// LookupService: the base of every discovery service. A service finds servers in a way of its own and
// hands each one over as a ready Transport with signalServerFound (EVT_LOOKUP_STATE_CHANGE); the connection manager
// owns the transport from then on.
//
// Services are driven through start/stop/refresh by their owner's LookupControlRouter, which calls the one
// that an EVT_LOOKUP_STATE_CONTROL request names (an empty name addresses every service). The program's top
// level creates services on the main thread and hands them to their owner (ConnectionManager), which
// refreshes them every period and at its shut-down stops them, calls shutdown() and then deletes them.
//
// Threading: constructor, start/stop/refresh and shutdown run on the main thread.
// signalServerFound may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/thread.h>

class Application;
class Transport;

class LookupService : public wxEvtHandler {
public:
    // `app` is the client core (not owned); every configuration read goes through it.
    LookupService(Application* app, const wxString& name, const wxString& description);
    ~LookupService() override;

    // Ends the service's part in control requests: the router passes it over from now on. Subclasses with
    // events of their own unbind those too.
    virtual void shutdown();
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void refresh() = 0;

    const wxString& getName() const { return name; }
    // True while the service is running (for the services that have a worker).
    bool isRunning() const { return stopped == 0; }

    // False once shutdown() ran: control requests no longer reach the service.
    bool takesControl() const { return takesControl_; }

    // True when the labels this service gives found servers are serials the servers announce; false when
    // they are the address the server was reached at (a manual entry, a reverse connection's host).
    virtual bool labelsAreSerials() const { return true; }

    // Queues EVT_LOOKUP_STATE_CHANGE (12) with {transport, this, label}; the transport travels with the
    // event. Any thread; never waits, never fails.
    void signalServerFound(std::unique_ptr<Transport> transport, const wxString& label);

protected:
    wxString name;
    Application* app;
    wxString description;
    int32_t stopped = 1;                      // 1 = not running, 0 = running; guarded by mutex
    wxMutex mutex;                            // held for the whole of start/stop/refresh
    std::thread* worker = nullptr;            // the running worker, owned
    std::atomic<bool> stopRequested{false};  // asks the worker to end

private:
    bool takesControl_ = true;
};

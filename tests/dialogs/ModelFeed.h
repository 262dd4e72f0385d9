// ModelFeed: a ClientModel fed by the state events on the bus (EVT_CONNECTION_STATE_CHANGE,
// EVT_DEVICE_STATE_CHANGE), as the main window's tree feeds its own, for the dialogs that follow it. Fed
// from bindEvents() on, which needs the application object. Main (test) thread only.
#pragma once

#include "core/ClientModel.h"
#include "foundation/EventBus.h"

class ModelFeed : public wxEvtHandler {
public:
    void bindEvents() {
        subscriptions.add<EVT_CONNECTION_STATE_CHANGE>(this, &ModelFeed::onConnection);
        subscriptions.add<EVT_DEVICE_STATE_CHANGE>(this, &ModelFeed::onDevice);
    }

    ClientModel model;

private:
    void onConnection(wxThreadEvent& event) {
        event.Skip();
        if (auto record = Bus::payloadOf<EVT_CONNECTION_STATE_CHANGE>(event)) model.applyConnection(*record);
    }
    void onDevice(wxThreadEvent& event) {
        event.Skip();
        if (auto record = Bus::payloadOf<EVT_DEVICE_STATE_CHANGE>(event)) model.applyDevice(*record);
    }

    Bus::Subscriptions subscriptions;  // last: unbinds first
};

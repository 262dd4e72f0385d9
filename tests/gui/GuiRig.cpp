/*
 * Builds a GUIController for tests and drives it the way a user and the server would. create()
 * must run before any method that touches `controller` or `tree`. It hands the controller
 * recording prompts and launchers and keeps the controller's tree control. connect() and share()
 * post connection and device events on the Bus, then pump pending events so the tree has changed
 * before they return. The static helpers build DeviceEvent values whose serial and UUID match
 * those connect() produces. select(), click() and press() feed selection, menu and key input. The
 * destructor tears everything down in a fixed order.
 */
#include "GuiRig.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/xrc/xmlres.h>

#include "support/GuiTestApp.h"
#include "foundation/EventBus.h"
#include "foundation/Translations.h"
#include "gui/GUIFrame.h"
#include "gui/MainTree.h"
#include "dialogs/TreeItemData.h"
#include "support/WxTestApp.h"

GuiRig::GuiRig(bool adminMode) : adminMode(adminMode) { Translations::setLanguage("EN-US"); }

GuiRig::~GuiRig() {
    // A rig whose create() was never called has no controller, so there is nothing to shut down.
    if (!controller) return;
    controller->shutdown();
    controller.reset();
    // The controller is shut down and released first. Pumping then runs the handlers it left
    // queued, and idle processing comes last because that is when wx deletes the windows marked
    // destroyed.
    testsupport::pumpPending();
    wxTheApp->ProcessIdle();  // deletes the destroyed windows
}

void GuiRig::create() {
    prompts = new RecordingPrompts;
    launchers = new RecordingLaunchers;
    controller.reset(new GUIController("test", &app, adminMode, prompts, launchers));
    tree = controller->treeControl();
}

void GuiRig::connect(uint16_t id, int32_t state, const char* name, const char* version) {
    ConnectionEvent e;
    e.connectionId = id;
    e.state = state;
    e.serverName = name;
    // The serial is derived from the name: "hub1" gives "SER-hub1", the same serial that device()
    // writes into its events.
    e.serverSerial = wxString("SER-") + name;
    unsigned major = 0, minor = 0, revision = 0;
    // "5.4.7" yields 5, 4 and 7. Any field sscanf cannot parse keeps its initial 0.
    sscanf(version, "%u.%u.%u", &major, &minor, &revision);
    e.serverMajor = major;
    e.serverMinor = minor;
    e.serverRevision = revision;
    // Every UUID byte is the id's low byte, so id 258 fills with 2. device() fills connectionUUID
    // the same way, so a connection and its devices match.
    e.uuid.fill(static_cast<uint8_t>(id));
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(e);
    testsupport::pumpPending();
}

void GuiRig::share(const DeviceEvent& device) {
    Bus::post<EVT_DEVICE_STATE_CHANGE>(device);
    testsupport::pumpPending();
}

DeviceEvent GuiRig::device(uint16_t connectionId, uint32_t address, uint8_t state, const char* product) {
    DeviceEvent d;
    d.connectionId = connectionId;
    d.address = address;
    d.state = state;
    d.product = product;
    d.serverName = "hub1";
    d.serverSerial = "SER-hub1";
    d.connectionUUID.fill(static_cast<uint8_t>(connectionId));
    d.idVendor = 0x1234;
    d.idProduct = 0x5678;
    return d;
}

DeviceEvent GuiRig::usedByUs(DeviceEvent d) {
    // Sets the two low state bits and binds the device to its own connection's UUID. This is what
    // sets it apart from usedElsewhere's 0xee fill.
    d.state |= 3;
    d.boundConnectionUUID = d.connectionUUID;
    return d;
}

DeviceEvent GuiRig::usedElsewhere(DeviceEvent d, const char* clientId, const char* host) {
    d.state |= 3;
    // 0xee differs from the connection's UUID unless the connection id's low byte is 0xee (238).
    d.boundConnectionUUID.fill(0xee);
    d.clientId = clientId;
    d.boundClientHostname = host;
    return d;
}

wxTreeItemId GuiRig::serverNode(uint16_t id) const { return controller->tree().findConnectionTreeItemUsingData(id); }

wxTreeItemId GuiRig::deviceNode(uint16_t connectionId, uint32_t address) const {
    const wxTreeItemId server = serverNode(connectionId);
    // An unknown connection id yields an invalid item, as does an address found under no child.
    if (!server.IsOk()) return wxTreeItemId();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(server, cookie); child.IsOk();
         child = tree->GetNextChild(server, cookie)) {
        // Children with no item data are skipped. The first child whose address matches is
        // returned.
        auto* record = static_cast<DeviceTreeItemData*>(tree->GetItemData(child));
        if (record && record->address == address) return child;
    }
    return wxTreeItemId();
}

std::vector<wxString> GuiRig::childTexts(const wxTreeItemId& parent) const {
    std::vector<wxString> texts;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
         child = tree->GetNextChild(parent, cookie))
        texts.push_back(tree->GetItemText(child));
    return texts;
}

void GuiRig::select(std::initializer_list<wxTreeItemId> items) {
    tree->UnselectAll();
    // The tree focuses the item selected last.
    std::vector<wxTreeItemId> ordered(items);
    // Selects in reverse order, so for {a, b} b is selected first and a last, which leaves a
    // focused.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) tree->SelectItem(*it, true);
    testsupport::pumpPending();
}

void GuiRig::click(const char* item) {
    // XRCID maps the menu item's XRC name to its id. The event goes through the frame's handler,
    // as a real menu click would.
    wxCommandEvent event(wxEVT_MENU, XRCID(item));
    event.SetEventObject(controller->mainFrame());
    controller->mainFrame()->GetEventHandler()->ProcessEvent(event);
    testsupport::pumpPending();
}

bool GuiRig::press(int keyCode, int modifiers, wxChar unicode) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = keyCode;
    // With no unicode given, codes below 256 double as the character: 'A' (65) gives 65, while
    // special keys at 256 and above give 0.
    event.m_uniChar = unicode ? unicode : static_cast<wxChar>(keyCode < 256 ? keyCode : 0);
    event.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
    event.m_altDown = (modifiers & wxMOD_ALT) != 0;
    event.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
    event.SetEventObject(tree);
    controller->mainFrame()->GetEventHandler()->ProcessEvent(event);
    testsupport::pumpPending();
    // A skipped event means no handler consumed the key.
    return event.GetSkipped();
}

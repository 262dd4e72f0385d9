// The main window's frame in this test process under a private Xvfb display: its size, place, title and
// style, and the geometry it stores.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>

#include "GuiRig.h"
#include "core/ClientModel.h"
#include "gui/GUIFrame.h"

namespace {
// Expected origin for a window centred in display 0's client area; a 1024×768 area at 0,0 and a
// 400×250 window give (312, 259).
wxPoint centredOrigin(const wxSize& size) {
    const wxRect screen = wxDisplay(0u).GetClientArea();
    return wxPoint(screen.x + (screen.width - size.x) / 2, screen.y + (screen.height - size.y) / 2);
}
}  // namespace

class GUIControllerTest : public MainWindowTest {};

TEST_F(GUIControllerTest, DefaultFrameIsCentredTitledAndNotOnTop) {
    GuiRig rig;
    rig.create();
    GUIFrame* frame = rig.controller->mainFrame();
    // With nothing stored, the frame gets the default 400×250 size.
    EXPECT_EQ(frame->GetSize(), wxSize(400, 250));
    EXPECT_EQ(frame->GetTitle(), "Quorvane Client");
    EXPECT_EQ(frame->GetPosition(), centredOrigin(frame->GetSize()));
    EXPECT_FALSE(frame->GetWindowStyleFlag() & wxSTAY_ON_TOP);
    EXPECT_TRUE(rig.app.flags.guiActive);
    EXPECT_EQ(rig.tree->GetItemText(rig.tree->GetRootItem()), "USB Hubs");
    EXPECT_EQ(rig.tree->GetItemImage(rig.tree->GetRootItem()), TreeImage::Root);
    // The frame is built hidden and shows only once start runs.
    EXPECT_FALSE(frame->IsShown());
    rig.controller->start();
    EXPECT_TRUE(frame->IsShown());
}

TEST_F(GUIControllerTest, StoredGeometry) {
    struct Case {
        const char* name;
        long x, y;
        bool centred;
    };
    // A stored x or y of 0 counts as no position, and a point off every display is centred too.
    const Case cases[] = {
        {"valid position", 100, 120, false},
        {"x of 0 centres", 0, 120, true},
        {"y of 0 centres", 100, 0, true},
        {"off every display", 5000, 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiRig rig;
        rig.app.set("/General/MainFrameX", c.x);
        rig.app.set("/General/MainFrameY", c.y);
        rig.app.set("/General/MainFrameWidth", 300L);
        rig.app.set("/General/MainFrameHeight", 200L);
        // The stay-on-top style is expected in every case.
        rig.app.set("/General/AlwaysOnTop", "1");
        rig.create();
        GUIFrame* frame = rig.controller->mainFrame();
        EXPECT_EQ(frame->GetSize(), wxSize(300, 200));
        EXPECT_EQ(frame->GetPosition(), c.centred ? centredOrigin(wxSize(300, 200)) : wxPoint(c.x, c.y));
        EXPECT_TRUE(frame->GetWindowStyleFlag() & wxSTAY_ON_TOP);
    }
}

TEST_F(GUIControllerTest, ResizeStoresTheSizeAndShutdownThePosition) {
    GuiRig rig;
    rig.create();
    GUIFrame* frame = rig.controller->mainFrame();
    frame->Move(40, 50);
    // A size event processed directly runs the frame's resize handler with no real resizing.
    wxSizeEvent resize(wxSize(420, 333), frame->GetId());
    resize.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(resize);
    EXPECT_EQ(rig.app.get("/General/MainFrameWidth"), "420");
    EXPECT_EQ(rig.app.get("/General/MainFrameHeight"), "333");
    // Resizing stores only the size; the position stays unstored until shutdown.
    EXPECT_EQ(rig.app.get("/General/MainFrameX"), "");
    rig.controller->shutdown();
    // Shutdown writes the position the frame was moved to.
    EXPECT_EQ(rig.app.get("/General/MainFrameX"), "40");
    EXPECT_EQ(rig.app.get("/General/MainFrameY"), "50");
}

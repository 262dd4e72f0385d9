// The about box, the statistics window with its latency graph and file, and the hot-key dialog, in this
// test process under the private display, driven through the main window's controller.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/hyperlink.h>
#include <wx/imagpng.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "GuiRig.h"
#include "support/GuiTestApp.h"
#include "ModalDriver.h"
#include "core/ClientModel.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/EventBus.h"
#include "foundation/Translations.h"
#include "foundation/ProductInfo.h"
#include "gui/GUIFrame.h"
#include "gui/LatencyGraph.h"
#include "gui/LatencyGraphPlot.h"
#include "gui/MainMenus.h"
#include "gui/StatisticsLog.h"
#include "gui/StatisticsViewer.h"
#include "ipc/IPCServer.h"
#include "support/BusRecorder.h"
#include "support/ChildProcess.h"
#include "support/WxTestApp.h"

namespace {
// The state given to rig.connect for hub 1 in the hot-key test, before its device is shared and
// selected.
const int kConnected = 3;

// HOME and XDG_CONFIG_HOME point into a fresh directory while it lives, so the documents folder is
// <dir> (no user-dirs file there).
class PinnedDocuments {
public:
    // Existing values are saved before being overwritten, so the destructor can put back exactly
    // what was there; a variable that was unset stays unset.
    PinnedDocuments() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* value = getenv(name)) saved_.push_back({name, value});
        setenv("HOME", dir_.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir_.file(".config").c_str(), 1);
    }
    // Both variables are cleared first and only the saved ones are set again, so the process
    // leaves with its original environment whether or not they existed.
    ~PinnedDocuments() {
        unsetenv("HOME");
        unsetenv("XDG_CONFIG_HOME");
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    // The statistics file the viewer is expected to use, directly inside the temporary home.
    std::string csv() const { return dir_.file("qv_statistics.csv"); }

private:
    testsupport::TempDir dir_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test of this fixture needs a live display; without one it is skipped instead of
        // failing.
        if (!guitest::ensureGuiApp()) GTEST_SKIP() << "no display";
    }
};

std::string shotPath(const std::string& name) {
    const std::string dir = std::string(QV_BUILD_DIR) + "/screenshots";
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name + ".png";
}

StatisticsViewer* openViewer(GuiRig& rig) {
    // A closed viewer stays among the frame's children until idle time destroys it, so one being
    // deleted is not counted as open.
    for (wxWindow* child : rig.controller->mainFrame()->GetChildren())
        if (auto* viewer = dynamic_cast<StatisticsViewer*>(child))
            if (!viewer->IsBeingDeleted()) return viewer;
    return nullptr;
}

int viewerCount(GuiRig& rig) {
    int n = 0;
    for (wxWindow* child : rig.controller->mainFrame()->GetChildren())
        if (dynamic_cast<StatisticsViewer*>(child) && !child->IsBeingDeleted()) ++n;
    return n;
}

void showStatistics() {
    // The signal is posted and then pumped, so the handler has run and any viewer exists by the
    // time this returns.
    Bus::postSignal<EVT_SHOW_STATISTICS>();
    testsupport::pumpPending();
}

void sample(uint16_t id, float ms, const wxString& name) {
    // Each call posts one latency sample and pumps it, so both the graph and the log file have
    // processed it when the test checks them.
    Bus::post<EVT_CONNECTION_LATENCY_STATISTIC>(ConnectionLatencyStatisticPayload(id, ms, name));
    testsupport::pumpPending();
}

void setLogging(StatisticsViewer* viewer, bool on) {
    // SetValue alone raises no event, so a checkbox event with the viewer's id, object and state
    // is built and processed to reach the viewer's handler.
    viewer->logCheckBox()->SetValue(on);
    wxCommandEvent click(wxEVT_CHECKBOX, StatisticsViewer::logCheckBoxId);
    click.SetEventObject(viewer->logCheckBox());
    click.SetInt(on);
    viewer->logCheckBox()->GetEventHandler()->ProcessEvent(click);
}

std::vector<std::string> lines(const std::string& path) {
    // A missing file yields an empty vector, which the count checks treat as zero lines.
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

wxString labelOf(wxDialog& dialog, const char* name) {
    auto* text = dynamic_cast<wxStaticText*>(dialog.FindWindow(XRCID(name)));
    // A missing control yields "<missing>", which fails the later comparison with a readable value
    // instead of crashing.
    return text ? text->GetLabel() : wxString("<missing>");
}

bool savePng(const wxImage& image, const std::string& path) {
    // When PNG saving is not yet registered, a handler is added only for this save and removed
    // afterwards, leaving the global handler list as it was.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG)) return image.SaveFile(path, wxBITMAP_TYPE_PNG);
    auto* handler = new wxPNGHandler;
    wxImage::AddHandler(handler);
    const bool saved = image.SaveFile(path, wxBITMAP_TYPE_PNG);
    wxImage::RemoveHandler(handler->GetName());
    return saved;
}

// The colour nearest to `want` among the pixel and its vertical neighbours (lines may be smoothed).
int distanceNear(const wxImage& image, int x, int y, const wxColour& want) {
    // 1000 is above the largest possible sum of 3 × 255, so the first pixel checked always
    // replaces it.
    int best = 1000;
    for (int dy = -1; dy <= 1; ++dy) {
        const int d = std::abs(image.GetRed(x, y + dy) - want.Red()) + std::abs(image.GetGreen(x, y + dy) - want.Green()) +
                      std::abs(image.GetBlue(x, y + dy) - want.Blue());
        best = std::min(best, d);
    }
    return best;
}
}  // namespace

TEST_F(WindowsTest, LatencyGraphDrawsGridAndColouredLines) {
    Translations::setLanguage("EN-US");
    ClientModel clientModel;
    wxDialog parent(nullptr, wxID_ANY, "graph");
    // Interval 3 is also passed to LatencyGraphPlot::render below, so the replayed steps match
    // what the graph drew.
    auto* graph = new LatencyGraph(3, clientModel, &parent);
    // Eight samples per connection give seven segments each, which yields the 14 lines expected
    // below.
    for (int i = 0; i < 8; ++i) {
        sample(1, 10.0f, "first");
        sample(2, 20.0f, "second");
    }
    wxBitmap bitmap(600, 300, 24);
    wxMemoryDC dc(bitmap);
    // The graph's own font makes the text extents measured below the same ones the graph used, so
    // the replayed coordinates line up with the pixels.
    dc.SetFont(graph->GetFont());
    graph->render(dc);
    // The same steps, to know where things are.
    const LatencyGraphPlot::Measure measure = [&dc](const wxString& text) {
        const wxSize size = dc.GetTextExtent(text);
        return LatencyGraphPlot::Extent{size.x, size.y};
    };
    const auto steps = LatencyGraphPlot::render(graph->model().entries(), 600, 300, 3, measure);
    // The bitmap is deselected from the DC before conversion, so the image holds the finished
    // drawing.
    dc.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    EXPECT_TRUE(savePng(image, shotPath("latency-graph")));

    std::vector<LatencyGraphPlot::Step> grid, lines;
    for (const auto& s : steps) {
        // Only line steps are sorted: those tied to an entry are connection lines, and untied ones
        // in the light grey are the grid.
        if (s.kind != LatencyGraphPlot::Step::Line) continue;
        if (s.entry) lines.push_back(s);
        else if (s.colour == LatencyGraphPlot::Rgb{240, 240, 240}) grid.push_back(s);
    }
    ASSERT_EQ(grid.size(), 38u);
    ASSERT_EQ(lines.size(), 14u);  // 7 segments per connection
    // The first horizontal grid line, between the first two vertical ones.
    const int gx = (grid[9].x1 + grid[10].x1) / 2;
    // A tolerance of 6 allows for slight smoothing of the grey grid line.
    EXPECT_LE(distanceNear(image, gx, grid[0].y1, wxColour(240, 240, 240)), 6) << gx << "," << grid[0].y1;
    for (const auto& line : {lines.front(), lines.back()}) {
        const wxColour want(line.colour.red, line.colour.green, line.colour.blue);  // readable as it is
        // The midpoint of the segment is sampled, away from its joints with neighbouring segments.
        const int x = (line.x1 + line.x2) / 2;
        EXPECT_LE(distanceNear(image, x, line.y1, want), 30) << want.GetAsString() << " at " << x << "," << line.y1;
    }

    // A connection the model reports closed loses its line; the other keeps its own.
    ConnectionEvent closed;
    closed.connectionId = 2;
    closed.state = ConnectionStateBits::closed;
    // The closed connection goes straight to the client model, with no bus, and the graph's model
    // drops entry 2 from it alone.
    clientModel.applyConnection(closed);
    EXPECT_EQ(graph->model().entries().count(2), 0u);
    EXPECT_EQ(graph->model().entries().count(1), 1u);
}

TEST_F(WindowsTest, StatisticsWindowAndItsFile) {
    // The home is pinned before the rig is built, so the viewer resolves its log path inside the
    // temporary directory.
    PinnedDocuments documents;
    GuiRig rig;
    // The ping interval set here becomes the graph's interval, checked as 2 below.
    rig.app.set("/Transport/PingInterval", 2L);
    rig.create();
    showStatistics();
    StatisticsViewer* viewer = openViewer(rig);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->IsShown());
    EXPECT_EQ(viewer->GetTitle(), "Statistics");
    EXPECT_EQ(viewer->GetSize(), wxSize(600, 300));
    EXPECT_EQ(viewer->graph()->interval(), 2);
    EXPECT_EQ(viewer->logFilePath(), documents.csv());
    EXPECT_FALSE(viewer->logCheckBox()->IsChecked());
    EXPECT_EQ(viewer->logCheckBox()->GetLabel(), "Log to file");

    // A second request while it is open changes nothing.
    showStatistics();
    EXPECT_EQ(viewerCount(rig), 1);
    EXPECT_EQ(openViewer(rig), viewer);

    // Logging: one line per sample, in a file made with mode 0644 whatever the creation mask.
    const mode_t oldMask = umask(077);
    setLogging(viewer, true);
    EXPECT_EQ(viewer->logCheckBox()->GetLabel(), "Logging data to " + documents.csv());
    sample(7, 12.5f, "hub one");
    // The mask is restored only after the first sample, which is the one that creates the file.
    umask(oldMask);
    std::string text = testsupport::readFile(documents.csv());
    // Timestamp, connection name, id and the latency with six decimals, one sample per line.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,hub one,7,12\.500000\n$)")))
        << text;
    struct stat info {};
    ASSERT_EQ(stat(documents.csv().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    sample(8, 3.25f, "line\nfeed,\rname\x01");  // control characters become blanks; the comma stays
    // Still two lines: the newline in the name did not split the record.
    ASSERT_EQ(lines(documents.csv()).size(), 2u);
    EXPECT_NE(lines(documents.csv())[1].find(",line feed, name ,8,3.250000"), std::string::npos)
        << lines(documents.csv())[1];

    // Unchecking stops the lines at once; checking again appends to the same file.
    setLogging(viewer, false);
    EXPECT_EQ(viewer->logCheckBox()->GetLabel(), "Log to file");
    sample(7, 1.0f, "hub one");
    EXPECT_EQ(lines(documents.csv()).size(), 2u);
    setLogging(viewer, true);
    sample(7, 2.0f, "hub one");
    EXPECT_EQ(lines(documents.csv()).size(), 3u);

    // A file that cannot be opened drops the sample; the graph still takes it.
    if (geteuid() != 0) {
        chmod(documents.csv().c_str(), 0444);
        sample(7, 4.0f, "hub one");
        EXPECT_EQ(lines(documents.csv()).size(), 3u);
        chmod(documents.csv().c_str(), 0644);
    }
    const std::string moved = documents.csv() + ".old";
    ASSERT_EQ(rename(documents.csv().c_str(), moved.c_str()), 0);
    // A directory in the file's place makes opening fail even for root, unlike the permission
    // check above.
    ASSERT_EQ(mkdir(documents.csv().c_str(), 0755), 0);  // in the way, for every user
    sample(7, 5.0f, "hub one");
    // The failed write did not stop the graph from taking the 5.0 sample.
    EXPECT_EQ(viewer->graph()->model().entries().at(7).samples.back(), 5.0f);
    rmdir(documents.csv().c_str());
    ASSERT_EQ(rename(moved.c_str(), documents.csv().c_str()), 0);
    // The moved-back file still has three lines, so neither failed sample reached it.
    EXPECT_EQ(lines(documents.csv()).size(), 3u);

    // A connection that the main window sees closed loses its line.
    ConnectionEvent closed;
    closed.connectionId = 7;
    closed.state = ConnectionStateBits::closed;
    // This time the closed state travels over the bus, through the main window, to the viewer's
    // graph.
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(closed);
    testsupport::pumpPending();
    EXPECT_EQ(viewer->graph()->model().entries().count(7), 0u);

    // Closing stops the lines; the next request opens a new, unchecked window with the current interval.
    viewer->Close();
    testsupport::pumpPending();
    // Idle processing destroys the closed viewer, which is what makes the count drop to zero.
    wxTheApp->ProcessIdle();
    EXPECT_EQ(viewerCount(rig), 0);
    // No viewer is open, so this sample writes nothing to the file.
    sample(7, 6.0f, "hub one");
    EXPECT_EQ(lines(documents.csv()).size(), 3u);
    // The interval is changed before reopening, so the new viewer must read it afresh, giving 5.
    rig.app.set("/Transport/PingInterval", 5L);
    showStatistics();
    viewer = openViewer(rig);
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(viewer->logCheckBox()->IsChecked());
    EXPECT_EQ(viewer->graph()->interval(), 5);
    EXPECT_TRUE(viewer->graph()->model().entries().empty());  // a new window starts with an empty graph
    sample(7, 6.0f, "hub one");
    // The new window starts unchecked, so the sample adds no line.
    EXPECT_EQ(lines(documents.csv()).size(), 3u);
}

TEST_F(WindowsTest, AboutBox) {
    GuiRig rig;
    rig.create();
    BusRecorder bus({EVT_SHOW_STATISTICS});
    wxString application, description, notice, link, url;
    bool statisticsShown = false, linkConsumed = false;
    // The callback reads every label and fires the website link while the box is modal, then
    // presses OK.
    ModalDriver closeIt([&](wxDialog& dialog) {
        application = labelOf(dialog, "applicationLabel");
        description = labelOf(dialog, "descriptionLabel");
        notice = labelOf(dialog, "copyrightLabel");
        auto* website = dynamic_cast<wxHyperlinkCtrl*>(dialog.FindWindow(XRCID("websiteLabel")));
        if (website) {
            link = website->GetLabel();
            url = website->GetURL();
            wxHyperlinkEvent click(website, website->GetId(), website->GetURL());
            // ProcessEvent reports true only when some handler took the link event.
            linkConsumed = website->GetEventHandler()->ProcessEvent(click);
        }
        statisticsShown = dialog.FindWindow(XRCID("statisticsButton"))->IsShown();
        EXPECT_EQ(dialog.GetTitle(), "About");
        ModalDriver::click(dialog, wxID_OK);
    });
    rig.click("aboutMenuItem");
    ASSERT_TRUE(closeIt.ran());
    EXPECT_EQ(application, "Quorvane Client 5.4.7");
    // The label must match the client name and version joined by a space.
    EXPECT_EQ(application, wxString(ProductInfo::clientName) + " " + IPCServer::clientVersion);  // what "VERSION" answers
    EXPECT_EQ(description, "Use USB devices over a network");
    EXPECT_TRUE(notice.Contains("Quorvane")) << notice;
    EXPECT_TRUE(url.EndsWith(".example")) << url;
    EXPECT_EQ(link, url);
    EXPECT_TRUE(linkConsumed);
    EXPECT_TRUE(statisticsShown);
    testsupport::pumpPending();
    // Pressing OK must post no request to show statistics.
    EXPECT_EQ(bus.count(EVT_SHOW_STATISTICS), 0u);  // Close posts nothing

    // Statistics: the box closes first, then the statistics window opens.
    bool viewerWhileModal = true;
    ModalDriver statistics([&](wxDialog& dialog) {
        viewerWhileModal = openViewer(rig) != nullptr;
        ModalDriver::click(dialog, XRCID("statisticsButton"));
    });
    rig.click("aboutMenuItem");
    ASSERT_TRUE(statistics.ran());
    // No viewer existed while the box was modal, so the box closed before the statistics window
    // opened.
    EXPECT_FALSE(viewerWhileModal);
    EXPECT_EQ(bus.count(EVT_SHOW_STATISTICS), 1u);
    EXPECT_NE(openViewer(rig), nullptr);
    // No window named aboutDialog remains after the button closed the box.
    EXPECT_EQ(wxWindow::FindWindowByName("aboutDialog"), nullptr);

    // In the service front end there is no Statistics button.
    rig.app.flags.serviceFrontEnd = true;
    bool shownInFrontEnd = true;
    ModalDriver frontEnd([&](wxDialog& dialog) {
        shownInFrontEnd = dialog.FindWindow(XRCID("statisticsButton"))->IsShown();
        ModalDriver::click(dialog, wxID_OK);
    });
    rig.click("aboutMenuItem");
    ASSERT_TRUE(frontEnd.ran());
    EXPECT_FALSE(shownInFrontEnd);
}

TEST_F(WindowsTest, HotKeyDialogOfTheSelectedDevice) {
    GuiRig rig;
    // Two stored entries, which the dialog must keep when OK appends this device's stop key.
    rig.app.set("/General/HotKeys", "U,OTHER,1,1,48,U,SER-hub1,9,2,49");
    rig.create();
    rig.connect(1, kConnected);
    rig.share(GuiRig::device(1, 9, 1, "Stick"));
    // The selected device node is the one the dialog is opened for, giving "Stick" in its title.
    rig.select({rig.deviceNode(1, 9)});
    EXPECT_EQ(rig.controller->menus().menu(2)->FindItem(XRCID("hotKeysMenuItem")), nullptr);  // no menu reaches it

    BusRecorder bus({EVT_HOT_KEYS_CHANGED});
    // The write count is saved so the cancelled dialog can be shown to store nothing.
    const int writes = rig.app.writeCount();
    wxString title, useSelected, stopSelected;
    unsigned useCount = 0, stopCount = 0;
    ModalDriver cancel([&](wxDialog& dialog) {
        title = dialog.GetTitle();
        auto* use = dynamic_cast<wxChoice*>(dialog.FindWindow(XRCID("useChoice")));
        auto* stop = dynamic_cast<wxChoice*>(dialog.FindWindow(XRCID("stopUsingChoice")));
        useCount = use->GetCount(), stopCount = stop->GetCount();
        useSelected = use->GetStringSelection(), stopSelected = stop->GetStringSelection();
        // A choice is made before Cancel, so the unchanged list proves Cancel throws it away.
        EXPECT_TRUE(ModalDriver::choose(dialog, XRCID("stopUsingChoice"), "ALT+5"));
        ModalDriver::click(dialog, XRCID("cancelButton"));
    });
    rig.click("hotKeysMenuItem");
    ASSERT_TRUE(cancel.ran());
    EXPECT_EQ(title, "Hot Keys (Stick)");
    EXPECT_EQ(useCount, 20u);  // ALT+0 and CTRL+1 taken; CTRL+1 back at the end as this device's own
    EXPECT_EQ(stopCount, 19u);
    EXPECT_EQ(useSelected, "CTRL+1");
    EXPECT_EQ(stopSelected, "None");
    testsupport::pumpPending();
    EXPECT_EQ(rig.app.writeCount(), writes);  // Cancel keeps the list
    EXPECT_EQ(bus.count(EVT_HOT_KEYS_CHANGED), 0u);

    bool useLostIt = false;
    ModalDriver ok([&](wxDialog& dialog) {
        EXPECT_TRUE(ModalDriver::choose(dialog, XRCID("stopUsingChoice"), "ALT+5"));
        // Once ALT+5 is taken for stopping, the use choice must no longer offer it.
        useLostIt = dynamic_cast<wxChoice*>(dialog.FindWindow(XRCID("useChoice")))->FindString("ALT+5") == wxNOT_FOUND;
        ModalDriver::click(dialog, XRCID("okButton"));
    });
    rig.click("hotKeysMenuItem");
    ASSERT_TRUE(ok.ran());
    EXPECT_TRUE(useLostIt);
    // The earlier entries stay as they were and the new stop entry for ALT+5 is appended at the
    // end.
    EXPECT_EQ(rig.app.get("/General/HotKeys"), "U,OTHER,1,1,48,U,SER-hub1,9,2,49,S,SER-hub1,9,1,53");
    testsupport::pumpPending();
    EXPECT_EQ(bus.count(EVT_HOT_KEYS_CHANGED), 1u);
}

// The statistics file behind a symbolic link: followed when the link is root's or this user's, never when
// another user planted it (the file it names is left alone and the sample dropped).
TEST(StatisticsFile, FollowsOnlyALinkOfRootOrThisUser) {
    // Only root can lchown a link to another user's id.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
    struct Case {
        const char* name;
        uid_t linkOwner;
        bool followed;
    };
    // Root owns the first link and is this user, so it is followed; the second link belongs to a
    // different id.
    const Case cases[] = {{"own link", 0, true}, {"another user's link", 65534, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string target = dir.file("target.csv"), link = dir.file("qv_statistics.csv");
        testsupport::writeFile(target, "precious\n");
        // The target is made readable and writable by its owner alone.
        ASSERT_EQ(chmod(target.c_str(), 0600), 0);
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        // lchown changes the owner of the link itself, not of the file it names.
        ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        StatisticsLog log(wxString::FromUTF8(link));
        // append reports whether the sample was written, which must equal whether the link was
        // followed.
        EXPECT_EQ(log.append(ConnectionLatencyStatisticPayload(3, 1.5f, "hub")), c.followed);
        const std::string text = testsupport::readFile(target);
        EXPECT_EQ(text.find(",hub,3,1.500000") != std::string::npos, c.followed) << text;
        // The original line is still first in both cases, so following the link appended to the
        // target without truncating it.
        EXPECT_EQ(text.rfind("precious\n", 0), 0u);
    }
}

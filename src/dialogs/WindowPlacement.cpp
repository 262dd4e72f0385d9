#include "dialogs/WindowPlacement.h"

#include <wx/dialog.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace WindowPlacement {

namespace {
MappedMove mappedMove = nullptr;

// A window's place, given again once the window is mapped and the toolkit has settled its size: while a
// window manager adds its frame the toolkit passes through a size of a few pixels, and a move before the
// window has its own size again can leave it at that size.
struct PlaceAgain {
    wxTopLevelWindow* window;
    wxPoint place;
    bool centred;       // the place centres the window (else it is the window's top left)
    wxSize size;        // the window's size when it was placed
    wxSize clientSize;  // and the size of its inside then
    bool mapped = false;
    bool done = false;
    std::vector<std::function<void()>> afterwards;  // whenPlaced() calls waiting for the move
};

// The placements waiting for their window's map, by window (an entry of a window that has gone has expired).
std::map<const wxTopLevelWindow*, std::weak_ptr<PlaceAgain>> waiting;

// Gives a mapped dialog back the inside it was fitted to; the place it is to get, moved by half the growth
// when it centres the dialog. The toolkit adds the window manager's frame around a new window from the
// frame it last saw on a window of the same kind; a manager that tells a frame of no size for a window it
// lets go (a hidden one) leaves the next new window's frame to be taken out of its inside instead, a
// dialog's lowest row cut. A frame keeps its outer size (the size it was given is the size it is stored
// with).
wxPoint keepInside(const PlaceAgain& placed) {
    auto* dialog = dynamic_cast<wxDialog*>(placed.window);
    if (!dialog) return placed.place;
    wxSize inside = dialog->GetClientSize();
    if (inside.x >= placed.clientSize.x && inside.y >= placed.clientSize.y) return placed.place;
    inside.IncTo(placed.clientSize);
    dialog->SetClientSize(inside);
    if (!placed.centred) return placed.place;
    const wxSize growth = dialog->GetSize() - placed.size;
    return placed.place - wxPoint(std::max(0, growth.x) / 2, std::max(0, growth.y) / 2);
}

void keepWhenMapped(wxTopLevelWindow& window, bool centred) {
    if (!mappedMove) return;
    auto pending = std::make_shared<PlaceAgain>(PlaceAgain{&window, window.GetPosition(), centred, window.GetSize(),
                                                           window.GetClientSize(), false, false, {}});
    waiting[&window] = pending;
    window.Bind(wxEVT_SHOW, [pending](wxShowEvent& event) {
        event.Skip();
        if (event.GetEventObject() == pending->window && event.IsShown()) pending->mapped = true;
    });
    window.Bind(wxEVT_SIZE, [pending](wxSizeEvent& event) {
        event.Skip();
        const wxSize size = event.GetSize();
        if (!pending->mapped || pending->done || !mappedMove || size.x < pending->size.x / 2 ||
            size.y < pending->size.y / 2)
            return;
        pending->done = true;
        const wxPoint place = keepInside(*pending);
        mappedMove(*pending->window, place);
        // The toolkit's own record of the place follows (it holds where the manager first put the window
        // until the manager reports the move): what waits for the window reads where it stands.
        pending->window->Move(place);
        // What waits for the window to stand at its place runs after this event (a modal box among it).
        for (std::function<void()>& then : pending->afterwards) pending->window->CallAfter(std::move(then));
        pending->afterwards.clear();
        waiting.erase(pending->window);
    });
}
}  // namespace

void installMappedMove(MappedMove move) { mappedMove = move; }

void whenPlaced(wxTopLevelWindow& window, std::function<void()> then) {
    const auto found = waiting.find(&window);
    std::shared_ptr<PlaceAgain> pending = found == waiting.end() ? nullptr : found->second.lock();
    if (!pending || pending->done || pending->window != &window) {
        then();
        return;
    }
    pending->afterwards.push_back(std::move(then));
}

void centre(wxTopLevelWindow& window) {
    window.Centre(wxBOTH);
    keepWhenMapped(window, true);
}

void centreOnScreen(wxTopLevelWindow& window) {
    window.CentreOnScreen(wxBOTH);
    keepWhenMapped(window, true);
}

void moveTo(wxTopLevelWindow& window, const wxPoint& topLeft) {
    window.Move(topLeft);
    keepWhenMapped(window, false);
}

}  // namespace WindowPlacement

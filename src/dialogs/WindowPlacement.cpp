#include "dialogs/WindowPlacement.h"

#include <wx/toplevel.h>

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
    wxSize size;  // the window's size when it was placed
    bool mapped = false;
    bool done = false;
    std::vector<std::function<void()>> afterwards;  // whenPlaced() calls waiting for the move
};

// The placements waiting for their window's map, by window (an entry of a window that has gone has expired).
std::map<const wxTopLevelWindow*, std::weak_ptr<PlaceAgain>> waiting;

void keepWhenMapped(wxTopLevelWindow& window) {
    if (!mappedMove) return;
    auto pending = std::make_shared<PlaceAgain>(PlaceAgain{&window, window.GetPosition(), window.GetSize(), false, false, {}});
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
        mappedMove(*pending->window, pending->place);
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
    keepWhenMapped(window);
}

void centreOnScreen(wxTopLevelWindow& window) {
    window.CentreOnScreen(wxBOTH);
    keepWhenMapped(window);
}

void moveTo(wxTopLevelWindow& window, const wxPoint& topLeft) {
    window.Move(topLeft);
    keepWhenMapped(window);
}

}  // namespace WindowPlacement

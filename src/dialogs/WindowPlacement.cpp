#include "dialogs/WindowPlacement.h"

#include <wx/toplevel.h>

#include <memory>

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
};

void keepWhenMapped(wxTopLevelWindow& window) {
    if (!mappedMove) return;
    auto pending = std::make_shared<PlaceAgain>(PlaceAgain{&window, window.GetPosition(), window.GetSize()});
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
    });
}
}  // namespace

void installMappedMove(MappedMove move) { mappedMove = move; }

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

// TextEndView: keeps the end of a multi-line text control in view. A view that shows its end keeps showing
// it, its last line whole, while its lines grow and while its window settles or is resized; once the user
// scrolls away from the end the view stays where the user put it, until it is brought back to the end. It
// uses the toolkit's own view (GTK: the view's vertical adjustment), since a plain scroll to a position asked
// for while a window is only being shown is undone when the window manager settles the window a little
// smaller, which leaves the last line cut. Main thread only.
#pragma once

class wxTextCtrl;

namespace TextEndView {

// Makes `text`'s view follow its end as above, from now on for the life of the control. Once per control.
void followEnd(wxTextCtrl& text);

// Scrolls `text` so that its end shows at the bottom of the view; a view that follows its end goes on
// following it.
void scrollToEnd(wxTextCtrl& text);

}  // namespace TextEndView

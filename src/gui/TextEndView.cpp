#include "gui/TextEndView.h"

#include <gtk/gtk.h>
#include <wx/textctrl.h>

namespace TextEndView {

namespace {
const char* const kFollowing = "qv-follows-end";

GtkAdjustment* verticalOf(wxTextCtrl& text) {
    GtkWidget* widget = text.GetHandle();
    if (!widget || !GTK_IS_SCROLLED_WINDOW(widget)) return nullptr;
    return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget));
}

bool atEnd(GtkAdjustment* view) {
    return gtk_adjustment_get_value(view) + gtk_adjustment_get_page_size(view) >= gtk_adjustment_get_upper(view) - 1;
}

void toEnd(GtkAdjustment* view) {
    gtk_adjustment_set_value(view, gtk_adjustment_get_upper(view) - gtk_adjustment_get_page_size(view));
}

// Whether the view showed its end when it last moved; kept on the adjustment, freed with it.
gboolean* following(GtkAdjustment* view) {
    return static_cast<gboolean*>(g_object_get_data(G_OBJECT(view), kFollowing));
}

void onMoved(GtkAdjustment* view, gpointer) {
    if (gboolean* follows = following(view)) *follows = atEnd(view);
}

// The lines or the view's height changed: a view that showed its end shows it again.
void onChanged(GtkAdjustment* view, gpointer) {
    gboolean* follows = following(view);
    if (follows && *follows && !atEnd(view)) toEnd(view);
}
}  // namespace

void followEnd(wxTextCtrl& text) {
    GtkAdjustment* view = verticalOf(text);
    if (!view || following(view)) return;
    gboolean* follows = g_new(gboolean, 1);
    *follows = TRUE;
    g_object_set_data_full(G_OBJECT(view), kFollowing, follows, g_free);
    g_signal_connect(view, "value-changed", G_CALLBACK(onMoved), nullptr);
    g_signal_connect(view, "changed", G_CALLBACK(onChanged), nullptr);
}

void scrollToEnd(wxTextCtrl& text) {
    GtkAdjustment* view = verticalOf(text);
    if (!view) {
        text.ShowPosition(text.GetLastPosition());
        return;
    }
    if (gboolean* follows = following(view)) *follows = TRUE;
    toEnd(view);
}

}  // namespace TextEndView

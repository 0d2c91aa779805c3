// Files dragged from the desktop onto the window reach the page as enter, over, leave and
// drop with their local paths, instead of being handed to the web view as browser drops.
// Drags that start inside the window (the page's own) are left to the web view.
#include "shell/gtk/drop_state.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace porvale::app::shell::gtk {


namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool is_file_drag(GtkWidget* widget, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // from this window
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  (void)widget;
  return false;
}

std::vector<std::string> paths_of(GtkSelectionData* data) {
  std::vector<std::string> out;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return out;
  for (gchar** u = uris; *u != nullptr; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path != nullptr) out.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return out;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!is_file_drag(widget, context)) return FALSE;
  auto& s = shell->drops();
  s.x = x;
  s.y = y;
  s.leave_pending = false;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  if (!s.inside) {
    s.inside = true;
    s.paths_known = false;
    s.paths.clear();
    // The paths come with the data; enter is reported when they arrive.
    gtk_drag_get_data(widget, context, uri_list(), time);
    return TRUE;
  }
  if (s.paths_known) shell->deliver_drop(FileDrop{FileDropKind::Over, s.paths, s.x, s.y});
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!is_file_drag(widget, context)) return;
  // GTK reports a leave right before a drop: wait a turn of the loop to tell them apart.
  shell->drops().leave_pending = true;
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* sh = static_cast<GtkShell*>(data);
        auto& st = sh->drops();
        if (st.leave_pending && !st.dropping) {
          st.leave_pending = false;
          st.inside = false;
          sh->deliver_drop(FileDrop{FileDropKind::Leave, {}, st.x, st.y});
        }
        return G_SOURCE_REMOVE;
      },
      shell);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!is_file_drag(widget, context)) return FALSE;
  auto& s = shell->drops();
  s.dropping = true;
  s.leave_pending = false;
  s.x = x;
  s.y = y;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
             gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!is_file_drag(widget, context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto& s = shell->drops();
  s.paths = paths_of(data);
  if (s.dropping) {
    s.dropping = false;
    s.inside = false;
    s.paths_known = false;
    gtk_drag_finish(context, TRUE, FALSE, time);
    shell->deliver_drop(FileDrop{FileDropKind::Drop, s.paths, s.x, s.y});
    return;
  }
  if (!s.paths_known) {
    s.paths_known = true;
    shell->deliver_drop(FileDrop{FileDropKind::Enter, s.paths, s.x, s.y});
  }
}

}  // namespace

void GtkShell::connect_drops() {
  GtkWidget* w = GTK_WIDGET(view_);
  g_signal_connect(w, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(w, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(w, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(w, "drag-data-received", G_CALLBACK(on_data), this);
}

void GtkShell::deliver_drop(const FileDrop& drop) {
  if (app_ != nullptr) app_->deliver_file_drop(drop);
}

}  // namespace porvale::app::shell::gtk

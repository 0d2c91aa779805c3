// Files dragged from the desktop onto the window reach the page as enter, over, leave and
// drop with their local paths, instead of being handed to the web view as browser drops.
// Drags that start inside the window (the page's own) are left to the web view.
#include <algorithm>

#include "window/drop_state.hpp"
#include "window/gtk_shell.hpp"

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

void follow(GtkShell* shell, GtkWidget* widget, GdkDragContext* context, guint time, GtkShell::DropState::Step step) {
  if (step.ask_paths) gtk_drag_get_data(widget, context, uri_list(), time);
  if (step.finish) gtk_drag_finish(context, step.refuse ? FALSE : TRUE, FALSE, time);
  if (step.deliver) shell->deliver_drop(*step.deliver);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!is_file_drag(widget, context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  follow(shell, widget, context, time, shell->drops().motion(drag_of(context), x, y));
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!is_file_drag(widget, context)) return;
  // GTK reports a leave right before a drop: wait a turn of the loop to tell them apart.
  shell->drops().leave(drag_of(context));
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* sh = static_cast<GtkShell*>(data);
        if (auto step = sh->drops().leave_settled(); step.deliver) sh->deliver_drop(*step.deliver);
        return G_SOURCE_REMOVE;
      },
      shell);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!is_file_drag(widget, context)) return FALSE;
  follow(shell, widget, context, time, shell->drops().drop(drag_of(context), x, y));
  return TRUE;
}

// GTK hands each answer the context its request was made with.
void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
             gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!is_file_drag(widget, context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  follow(shell, widget, context, time, shell->drops().data(drag_of(context), paths_of(data)));
}

}  // namespace

using State = GtkShell::DropState;
using Step = State::Step;

State::DragId drag_of(GdkDragContext* context) {
  static const GQuark key = g_quark_from_static_string("porvale-drag-id");
  static State::DragId last = 0;  // main thread only
  if (auto* known = static_cast<State::DragId*>(g_object_get_qdata(G_OBJECT(context), key))) return *known;
  auto* id = new State::DragId(++last);
  g_object_set_qdata_full(G_OBJECT(context), key, id, [](gpointer p) { delete static_cast<State::DragId*>(p); });
  return *id;
}

void State::take(DragId id) {
  // A drop still waiting for its paths is over for the page; GTK still hears of it once
  // they come.
  if (dropping) abandoned.push_back(drag);
  forget();
  drag = id;
}

void State::forget() {
  drag = 0;
  inside = false;
  dropping = false;
  leave_pending = false;
  paths_known = false;
  paths.clear();
}

Step State::motion(DragId id, double at_x, double at_y) {
  if (id != drag) take(id);
  x = at_x;
  y = at_y;
  leave_pending = false;
  if (!inside) {
    inside = true;
    // The paths come with the data; enter is reported when they arrive.
    return Step{.deliver = std::nullopt, .ask_paths = true};
  }
  if (!paths_known) return {};
  return Step{.deliver = FileDrop{FileDropKind::Over, {}, x, y}};
}

void State::leave(DragId id) {
  if (id == drag) leave_pending = true;
}

Step State::leave_settled() {
  if (!leave_pending || dropping) return {};
  forget();
  return Step{.deliver = FileDrop{FileDropKind::Leave, {}, x, y}};
}

Step State::drop(DragId id, double at_x, double at_y) {
  if (id != drag) take(id);
  dropping = true;
  leave_pending = false;
  x = at_x;
  y = at_y;
  return Step{.deliver = std::nullopt, .ask_paths = true};
}

Step State::data(DragId id, std::vector<std::string> arrived) {
  if (id == 0 || id != drag) {
    const auto waiting = std::find(abandoned.begin(), abandoned.end(), id);
    if (id == 0 || waiting == abandoned.end()) return {};
    abandoned.erase(waiting);
    return Step{.deliver = std::nullopt, .finish = true, .refuse = true};
  }
  if (dropping) {
    forget();
    return Step{.deliver = FileDrop{FileDropKind::Drop, std::move(arrived), x, y}, .finish = true};
  }
  // A second answer of the same drag (it left and came back before the first came) changes
  // nothing.
  if (paths_known) return {};
  paths_known = true;
  paths = std::move(arrived);
  return Step{.deliver = FileDrop{FileDropKind::Enter, paths, x, y}};
}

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

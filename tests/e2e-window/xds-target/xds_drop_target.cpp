// A small drop target of the X direct-save protocol (XdndDirectSave0), for the drag-out
// test: two windows that accept a dragged file the way X11 file managers do. On the drop a
// window reads the promised name from the source's property, writes back where the file
// is to go, asks for the XdndDirectSave0 selection and finishes the drop on its answer.
// The "local" window gives a file: URI in FOLDER; the "remote" one a URI of another host.
// It tells what happens on standard output, one line each:
//   ready <window> | enter <window> | motion <window> | leave <window> | drop <window> <name> |
//   reply <window> <S|F|E|->
//   xds-drop-target FOLDER
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kDirectSave = "XdndDirectSave0";

struct Target {
  const char* label;
  bool local;
  std::string folder;
  bool inside = false;
};

void say(const Target& t, const std::string& what, const std::string& rest = "") {
  std::printf("%s %s%s%s\n", what.c_str(), t.label, rest.empty() ? "" : " ", rest.c_str());
  std::fflush(stdout);
}

GdkAtom direct_save() { return gdk_atom_intern_static_string(kDirectSave); }

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* t = static_cast<Target*>(data);
  // A source sends the next position only once it has the answer to the last one.
  say(*t, t->inside ? "motion" : "enter");
  t->inside = true;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* t = static_cast<Target*>(data);
  // GTK also sends a leave just before the drop; a drop line follows then.
  if (t->inside) say(*t, "leave");
  t->inside = false;
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* t = static_cast<Target*>(data);
  GdkWindow* source = gdk_drag_context_get_source_window(context);
  guchar* raw = nullptr;
  gint length = 0;
  GdkAtom type;
  gint format = 0;
  if (source == nullptr || !gdk_property_get(source, direct_save(), gdk_atom_intern_static_string("text/plain"), 0,
                                             4096, FALSE, &type, &format, &length, &raw)) {
    say(*t, "reply", "-");
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  const std::string name(reinterpret_cast<char*>(raw), std::size_t(length));
  g_free(raw);
  say(*t, "drop", name);
  std::string uri;
  if (t->local) {
    gchar* path = g_build_filename(t->folder.c_str(), name.c_str(), nullptr);
    gchar* local = g_filename_to_uri(path, nullptr, nullptr);
    uri = local;
    g_free(local);
    g_free(path);
  } else {
    uri = "sftp://elsewhere.invalid" + t->folder + "/" + name;
  }
  gdk_property_change(source, direct_save(), gdk_atom_intern_static_string("text/plain"), 8, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(uri.data()), gint(uri.size()));
  gtk_drag_get_data(widget, context, direct_save(), time);
  return TRUE;
}

void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
                 gpointer data) {
  auto* t = static_cast<Target*>(data);
  const guchar* reply = gtk_selection_data_get_data(selection);
  const char answer = gtk_selection_data_get_length(selection) == 1 && reply != nullptr ? char(reply[0]) : '-';
  say(*t, "reply", std::string(1, answer));
  gtk_drag_finish(context, answer == 'S', FALSE, time);
}

void on_mapped(GtkWidget*, GdkEvent*, gpointer data) { say(*static_cast<Target*>(data), "ready"); }

void open_window(Target& t, int x, int y) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), t.label);
  gtk_window_set_default_size(GTK_WINDOW(window), 240, 200);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkTargetEntry entry{const_cast<gchar*>(kDirectSave), 0, 0};
  gtk_drag_dest_set(window, GtkDestDefaults(0), &entry, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-motion", G_CALLBACK(on_motion), &t);
  g_signal_connect(window, "drag-leave", G_CALLBACK(on_leave), &t);
  g_signal_connect(window, "drag-drop", G_CALLBACK(on_drop), &t);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_received), &t);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), &t);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  Target local{"local", true, argv[1]};
  Target remote{"remote", false, argv[1]};
  open_window(local, 1020, 40);
  open_window(remote, 1020, 300);
  gtk_main();
  return 0;
}

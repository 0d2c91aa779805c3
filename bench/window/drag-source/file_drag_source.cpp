// A drag source of local files, as a file manager is, for the window's benchmark: one
// window that drags the files listed in LIST (one absolute path a line) as text/uri-list
// once the pointer presses in it and moves. It tells what happens on standard output:
//   ready | begin | sent <count> | end
//   file-drag-source LIST
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Source {
  std::vector<std::string> uris;
};

void say(const std::string& what) {
  std::printf("%s\n", what.c_str());
  std::fflush(stdout);
}

void on_begin(GtkWidget*, GdkDragContext*, gpointer) { say("begin"); }

void on_end(GtkWidget*, GdkDragContext*, gpointer) { say("end"); }

void on_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
  const auto& uris = static_cast<Source*>(self)->uris;
  std::vector<gchar*> list;
  list.reserve(uris.size() + 1);
  for (const auto& uri : uris) list.push_back(const_cast<gchar*>(uri.c_str()));
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
  say("sent " + std::to_string(uris.size()));
}

void on_mapped(GtkWidget*, GdkEvent*, gpointer) { say("ready"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIST\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  Source source;
  std::ifstream list(argv[1]);
  for (std::string path; std::getline(list, path);) {
    if (path.empty()) continue;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri != nullptr) source.uris.emplace_back(uri);
    g_free(uri);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "file drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 240, 200);
  gtk_window_move(GTK_WINDOW(window), 1020, 760);
  GtkTargetEntry entry{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(window, GDK_BUTTON1_MASK, &entry, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-begin", G_CALLBACK(on_begin), nullptr);
  g_signal_connect(window, "drag-end", G_CALLBACK(on_end), nullptr);
  g_signal_connect(window, "drag-data-get", G_CALLBACK(on_get), &source);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

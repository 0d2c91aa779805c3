#include "window/drag_out.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>


#include "transfers/dragout/drop_destinations.hpp"
#include "window/gtk_shell.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the headers above.
#include <gdk/gdkx.h>

namespace porvale::app::shell::gtk {
namespace {

constexpr const char* kDirectSave = "XdndDirectSave0";
// A window on Wayland alone: no protocol there lets a file manager take a promised file.
// What the user can do comes first; the page shows it after "Could not start the drag: ".
constexpr std::string_view kNeedsX11 =
    "Use Download instead. Dragging files out works only with the window on X11 "
    "(XWayland on a Wayland session), and this window runs on Wayland alone.";
// The drag's own data, kept on its GdkDragContext (freed with it, or at the drag's end).
constexpr const char* kDragKey = "porvale-drag-out";
// Set on the web view once its drag-out handlers are connected.
constexpr const char* kHandlersKey = "porvale-drag-out-handlers";
constexpr guint kDirectSaveInfo = 1;
// The longest destination URI read back from the drop target.
constexpr glong kMaxUriLength = 16384;

// The drag image: one 32 x 32 icon per Object on a diagonal 8 pixels apart, the pointer
// 16 pixels inside the first one. Past a few icons the stack adds nothing a user can see.
constexpr int kIconSize = 32;
constexpr int kAnchor = 16;
constexpr int kStep = 8;
constexpr std::size_t kMostIcons = 8;

struct DragState {
  DragOutRequest request;
};

GdkAtom direct_save_atom() { return gdk_atom_intern_static_string(kDirectSave); }
GdkAtom text_atom() { return gdk_atom_intern_static_string("text/plain"); }

DragState* state_of(GdkDragContext* context) {
  return static_cast<DragState*>(g_object_get_data(G_OBJECT(context), kDragKey));
}

// The URI the drop target wrote into the source window's property, or empty.
std::string destination_uri(GdkDragContext* context) {
  GdkWindow* source = gdk_drag_context_get_source_window(context);
  if (source == nullptr) return {};
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(source, direct_save_atom(), GDK_NONE, 0, kMaxUriLength, FALSE, &type, &format, &length,
                        &data) ||
      data == nullptr) {
    return {};
  }
  std::string uri(reinterpret_cast<const char*>(data), format == 8 && length > 0 ? std::size_t(length) : 0);
  g_free(data);
  while (!uri.empty() && (uri.back() == '\0' || uri.back() == '\n' || uri.back() == '\r')) uri.pop_back();
  return uri;
}

// The local path a file: URI names on this machine; none for any other URI.
std::optional<std::string> local_path_of(const std::string& uri) {
  if (uri.empty()) return std::nullopt;
  gchar* host = nullptr;
  gchar* name = g_filename_from_uri(uri.c_str(), &host, nullptr);
  if (name == nullptr) return std::nullopt;
  const bool here = host == nullptr || *host == '\0' || g_str_equal(host, "localhost") ||
                    g_str_equal(host, g_get_host_name());
  std::optional<std::string> path;
  if (here) path = std::string(name);
  g_free(host);
  g_free(name);
  return path;
}

void answer(GtkSelectionData* selection, const char* reply) {
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(reply), 1);
}

// The drop target asks for the XdndDirectSave0 selection once it has chosen a place: each
// Object is handed to the drag-out queue with its destination and the answer goes back at
// once; the page follows the downloads through their events.
void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* selection, guint, guint,
                      gpointer) {
  DragState* state = state_of(context);
  if (state == nullptr) return;  // a drag of the page's own
  g_signal_stop_emission_by_name(widget, "drag-data-get");
  if (gtk_selection_data_get_target(selection) != direct_save_atom()) return;
  if (!state->request.write_promise) return answer(selection, "E");
  const std::optional<std::string> path = local_path_of(destination_uri(context));
  const std::vector<std::string> destinations = transfers::dragout::drop_destinations(path.value_or(""), state->request.items);
  // Each write reports its own outcome (events and log); nothing is left to answer here.
  for (std::size_t i = 0; i < destinations.size(); ++i) state->request.write_promise(i, destinations[i], [](ShellStatus) {});
  answer(selection, path ? "S" : "F");
}

void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer) {
  if (state_of(context) == nullptr) return;
  g_signal_stop_emission_by_name(widget, "drag-end");
  if (GdkWindow* source = gdk_drag_context_get_source_window(context)) gdk_property_delete(source, direct_save_atom());
  // Queued writes hold their promises themselves.
  g_object_set_data(G_OBJECT(context), kDragKey, nullptr);
}

void connect_handlers(GtkWidget* view) {
  if (g_object_get_data(G_OBJECT(view), kHandlersKey) != nullptr) return;
  g_signal_connect(view, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(view, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_object_set_data(G_OBJECT(view), kHandlersKey, GINT_TO_POINTER(1));
}

// The mouse button held down over the window now (0 when none is).
guint held_button(GdkWindow* window) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return 0;
  GdkModifierType mask = GdkModifierType(0);
  gdk_window_get_device_position(window, pointer, nullptr, nullptr, &mask);
  if ((mask & GDK_BUTTON1_MASK) != 0) return 1;
  if ((mask & GDK_BUTTON2_MASK) != 0) return 2;
  if ((mask & GDK_BUTTON3_MASK) != 0) return 3;
  return 0;
}

void draw_icon(cairo_t* cr, bool is_folder, int x, int y) {
  GdkPixbuf* icon = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), is_folder ? "folder" : "text-x-generic",
                                             kIconSize, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
  if (icon != nullptr) {
    gdk_cairo_set_source_pixbuf(cr, icon, x, y);
    cairo_paint(cr);
    g_object_unref(icon);
    return;
  }
  // No icon theme: a plain sheet.
  cairo_rectangle(cr, x + 0.5, y + 0.5, kIconSize - 1, kIconSize - 1);
  cairo_set_source_rgb(cr, is_folder ? 0.45 : 0.95, is_folder ? 0.62 : 0.95, is_folder ? 0.85 : 0.95);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void set_drag_icon(GdkDragContext* context, const std::vector<DragItem>& items) {
  const int shown = int(std::min(items.size(), kMostIcons));
  const int side = kIconSize + kStep * (shown - 1);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(surface);
  for (int i = shown - 1; i >= 0; --i) draw_icon(cr, items[std::size_t(i)].is_folder, kStep * i, kStep * i);
  cairo_destroy(cr);
  cairo_surface_set_device_offset(surface, -kAnchor, -kAnchor);
  gtk_drag_set_icon_surface(context, surface);
  cairo_surface_destroy(surface);
}

ShellStatus fail(std::string text) { return tl::unexpected(std::move(text)); }

}  // namespace

ShellStatus start_gtk_drag_out(GtkShell& shell, DragOutRequest request) {
  if (request.items.empty()) return fail("There is nothing to drag.");
  GtkWidget* window = shell.window();
  if (window == nullptr) return fail("The app has no window.");
  GdkWindow* native = gtk_widget_get_window(window);
  if (native == nullptr) return fail("The window has no native handle: the window is not shown");
  if (!GDK_IS_X11_WINDOW(native))
    return fail(std::string(kNeedsX11));
  GtkWidget* view = shell.web_view() != nullptr ? GTK_WIDGET(shell.web_view()) : nullptr;
  if (view == nullptr) return fail("The window has no content view.");

  // The press that started the gesture: the event being handled when there is one, else
  // the button the user still holds (page calls arrive outside of event handling).
  GdkEvent* event = gtk_get_current_event();
  guint button = 0;
  if (event != nullptr) (void)gdk_event_get_button(event, &button);
  if (button == 0) button = held_button(native);
  if (event == nullptr && button == 0) return fail("The drag has no mouse event to attach to.");
  if (button == 0) button = 1;

  connect_handlers(view);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, direct_save_atom(), 0, kDirectSaveInfo);
  GdkDragContext* context = gtk_drag_begin_with_coordinates(view, targets, GDK_ACTION_COPY, gint(button), event, -1, -1);
  gtk_target_list_unref(targets);
  if (event != nullptr) gdk_event_free(event);
  if (context == nullptr) return fail("The drag could not begin: the pointer could not be taken.");

  const std::string promised = request.items.front().name;
  g_object_set_data_full(G_OBJECT(context), kDragKey, new DragState{std::move(request)},
                         [](gpointer p) { delete static_cast<DragState*>(p); });
  if (GdkWindow* source = gdk_drag_context_get_source_window(context)) {
    gdk_property_change(source, direct_save_atom(), text_atom(), 8, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(promised.data()), gint(promised.size()));
  }
  set_drag_icon(context, state_of(context)->request.items);
  return {};
}

}  // namespace porvale::app::shell::gtk

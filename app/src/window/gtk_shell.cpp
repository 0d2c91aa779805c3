/*
 * Brings up one GTK window around a web view, serves the page into it from the program's own
 * assets and keeps it running until the window is destroyed. `run` drives it in order: GTK starts,
 * `build_window` creates the web context, view and window, the page loads, and `gtk_main` blocks;
 * afterwards dialogs, deliveries and queued jobs are wound down. GTK and WebKit call back through
 * small free functions that get the shell as their user pointer, so it must outlive the signals.
 * `accepting_` decides whether jobs can be posted, while `window_alive_` tells whether there is
 * still a window to run for.
 */
#include "window/gtk_shell.hpp"

#include <fmt/format.h>

#include "window/display_backend.hpp"
#include "window/paint_choice.hpp"
#include "window/embedded.hpp"
#include "window/page_server.hpp"
#include "window/drop_state.hpp"
#include "window/main_job.hpp"

namespace porvale::app::shell::gtk {

namespace {

// How often WebKit measures the page's memory, in seconds.
constexpr double kMemoryPollSeconds = 300;

GdkPixbuf* pixbuf_from_png(std::span<const std::uint8_t> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns, so without this reference the unref below would free
    // it. The caller owns the result and must release it.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// GLib wants plain C functions: this one and the three below turn the user pointer back into the
// shell and forward the call.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkShell*>(self)->handle_scheme_request(request);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer self) {
  return static_cast<GtkShell*>(self)->handle_script_message(value, reply);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer self) {
  return static_cast<GtkShell*>(self)->handle_decide_policy(decision, type);
}

void on_window_destroy(GtkWidget*, gpointer self) { static_cast<GtkShell*>(self)->handle_window_destroyed(); }

}  // namespace


// Taking the constructing thread as the main one gives `on_main_thread` an answer before `run`,
// which then replaces it with its own thread.
GtkShell::GtkShell() : main_thread_(std::this_thread::get_id()), drops_(std::make_unique<DropState>()) {}

// Defined here because the header only forward-declares `DropState`, and a `unique_ptr` needs the
// complete type to delete it.
GtkShell::~GtkShell() = default;

bool GtkShell::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// Refuses jobs before `run` has opened the gate and after the loop has ended. An accepted job runs
// later from the loop, even when posted from the main thread itself, and GLib frees it through
// `free_main_job`.
ShellStatus GtkShell::post_to_main(std::function<void()> job) {
  if (!accepting_.load()) return tl::unexpected(std::string("the window's event loop has ended"));
  // Default priority puts jobs ahead of GTK's redraws; the usual idle priority would leave them
  // waiting behind those.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_main_job, new MainJob{std::move(job)}, free_main_job);
  return {};
}

ShellStatus GtkShell::run(frame::Application& app, const AppContext& context) {
  main_thread_ = std::this_thread::get_id();
  // GDK picks its backend when the display is opened, so the choice has to come before
  // `gtk_init_check`.
  choose_gdk_backend();
  if (!gtk_init_check(nullptr, nullptr)) return tl::unexpected(no_display_text());
  choose_painting();
  // The desktop matches the window to the installed desktop entry by this name: the X11
  // class and instance, and the Wayland application id.
  g_set_prgname(PORVALE_APP_ID);
  gdk_set_program_class(PORVALE_APP_ID);
  app_ = &app;
  context_ = &context;
  // Open before the window is built, so that code called from here on, `app.setup()` included, can
  // already post jobs; they stay queued until the loop turns.
  accepting_ = true;
  build_window(context);
  app.build_menu();
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  app.setup();
  load_uri(fmt::format("{}/{}", kPageOrigin, context.config.window.page));
  if (on_started_) {
    // Moved out so the callback runs once, and posted rather than called so that it runs from the
    // loop.
    auto started = std::move(on_started_);
    (void)post_to_main(std::move(started));
  }
  // If the window was destroyed during setup, there was no loop for its handler to quit. Entering
  // one now would block with nothing left to end it.
  if (window_alive_) gtk_main();
  // Closed before the draining loop below, so a job that runs there cannot keep it going by
  // posting another.
  accepting_ = false;
  close_open_dialogs();
  // What never reached the page: the replies let go answer as dropped.
  if (held_delivery_ != 0) g_source_remove(held_delivery_);
  held_delivery_ = 0;
  delivery_.clear();
  // Let queued jobs go: their owners see them dropped.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  app_ = nullptr;
  return {};
}

void GtkShell::build_window(const AppContext& context) {
  // WebKit measures the page's memory at each poll on the page's own thread, by reading the
  // whole of /proc/self/smaps: 100-160 ms once the page of a big folder holds thousands of
  // mappings, a freeze every 30 s by default. One page in one window needs it far less often.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  // The settings can only be given while the context is being constructed, hence `g_object_new`.
  // The context keeps a copy, so ours is freed right after.
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  load_page_collector();
  webkit_web_context_register_uri_scheme(web_context_, std::string(kPageScheme).c_str(), on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Marked secure, the scheme counts as a secure origin like https, and CORS-enabled lets the
  // page's cross-origin style requests use it.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());

  content_manager_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, "porvale", nullptr);
  // The part after `::` must equal the handler name registered above, or the page's calls would
  // not reach `on_script_message`.
  g_signal_connect(content_manager_, "script-message-with-reply-received::porvale", G_CALLBACK(on_script_message),
                   this);

  // Whether a view is controlled by automation is fixed at construction, so the callback must have
  // been set by now.
  const bool automated = static_cast<bool>(accept_automation_);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content_manager_, "is-controlled-by-automation", automated, nullptr));
  if (automated) accept_automation_(web_context_, *this);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_alive_ = true;
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, context.config.window.title.c_str());
  gtk_window_set_default_size(window, context.config.window.width, context.config.window.height);
  gtk_window_set_resizable(window, context.config.window.resizable ? TRUE : FALSE);
  gtk_window_set_deletable(window, TRUE);
  gtk_window_set_decorated(window, TRUE);
  if (GdkPixbuf* icon = pixbuf_from_png(window_icon_png())) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  // Fires both when the user closes the window and when `quit` destroys it, so both ways end in
  // `handle_window_destroyed`.
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);

  accel_group_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accel_group_);
  menu_bar_ = gtk_menu_bar_new();

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), menu_bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  // The window's minimum follows from the page's: below it the page would lose controls.
  gtk_widget_set_size_request(GTK_WIDGET(view_), context.config.window.page_min_width,
                              context.config.window.page_min_height);
  gtk_container_add(GTK_CONTAINER(window_), box);
  if (context.config.window.file_drops) connect_drops();
}

void GtkShell::track_dialog(gpointer dialog, std::function<void()> close) { open_dialogs_[dialog] = std::move(close); }

// Erasing a dialog that is no longer listed does nothing, so one closed by `close_open_dialogs`
// can still untrack itself.
void GtkShell::untrack_dialog(gpointer dialog) { open_dialogs_.erase(dialog); }

void GtkShell::close_open_dialogs() {
  // Each close answers its dialog, which takes itself off the list.
  while (!open_dialogs_.empty()) {
    // The entry leaves the map before its close runs: the close may change the map, so no iterator
    // is held across the call and the loop looks at the front afresh each time.
    auto close = std::move(open_dialogs_.begin()->second);
    open_dialogs_.erase(open_dialogs_.begin());
    close();
  }
}

void GtkShell::handle_window_destroyed() {
  // Cleared first, so that a dialog's answer that tries to emit to the page is refused instead of
  // queued.
  window_alive_ = false;
  // Before the dialogs that die with the window go: each open question answers as closed.
  close_open_dialogs();
  window_ = nullptr;
  view_ = nullptr;
  menu_bar_ = nullptr;
  // These maps hold bare pointers to menu widgets that go with the window, so they must not
  // outlast it.
  checks_.clear();
  items_.clear();
  // With no loop running yet there is nothing to quit; `run` sees `window_alive_` false and skips
  // the loop.
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkShell::quit() {
  // Destroying runs `handle_window_destroyed` before it returns, which nulls `window_`, so a later
  // call does nothing.
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void GtkShell::load_uri(const std::string& uri) {
  // The view is already null here if setup closed the window.
  if (view_ != nullptr) webkit_web_view_load_uri(view_, uri.c_str());
}

// ---- serving the page ---------------------------------------------------------------

void GtkShell::handle_scheme_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto fail = [request](const std::string& why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  if (context_ == nullptr || uri == nullptr || !is_page_uri(uri)) return fail("not part of the page");
  // Each request draws its own nonce, and a missing path is served as the root.
  auto response = serve_asset(*context_, path != nullptr ? path : "/", random_nonce());
  if (!response) return fail(response.error());

  // WebKit may read the stream after this function returns, so the body moves to the heap. The
  // stream's own free callback does nothing, because the string is attached to the stream below
  // and deleted along with it.
  auto* body = new std::string(std::move(response->body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      body->data(), static_cast<gssize>(body->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "porvale-body", body,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_content_type(reply, response->content_type.c_str());
  webkit_uri_scheme_response_set_status(reply, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (response->content_policy)
    soup_message_headers_append(headers, "Content-Security-Policy", response->content_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  // The request holds its own references by now; these drop only ours.
  g_object_unref(reply);
  g_object_unref(stream);
}

gboolean GtkShell::handle_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // FALSE leaves responses to WebKit's default handling. They must leave before the cast below,
  // which fits only navigation and new-window decisions.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // The page may open nothing but itself: no other site, no new window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !is_page_uri(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

}  // namespace porvale::app::shell::gtk

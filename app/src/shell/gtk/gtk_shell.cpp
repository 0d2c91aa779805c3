#include "shell/gtk/gtk_shell.hpp"

#include <fmt/format.h>

#include "shell/gtk/display_backend.hpp"
#include "shell/gtk/paint_choice.hpp"
#include "shell/gtk/embedded.hpp"
#include "shell/gtk/page_server.hpp"
#include "shell/gtk/drop_state.hpp"
#include "shell/input_limits.hpp"

namespace porvale::app::shell::gtk {

namespace {

// How often WebKit measures the page's memory, in seconds.
constexpr double kMemoryPollSeconds = 300;

// A job for the main loop, owned by the idle source until it has run once.
struct MainJob {
  std::function<void()> job;
};

gboolean run_main_job(gpointer data) {
  auto* job = static_cast<MainJob*>(data);
  if (job->job) job->job();
  return G_SOURCE_REMOVE;
}

void free_main_job(gpointer data) { delete static_cast<MainJob*>(data); }

GdkPixbuf* pixbuf_from_png(std::span<const std::uint8_t> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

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

// The JSON text of a JavaScript value (null for undefined).
std::string json_of(JSCValue* value) {
  if (value == nullptr || jsc_value_is_undefined(value)) return "null";
  gchar* text = jsc_value_to_json(value, 0);
  std::string out = text != nullptr ? text : "null";
  g_free(text);
  return out;
}

}  // namespace


GtkShell::GtkShell() : main_thread_(std::this_thread::get_id()), drops_(std::make_unique<DropState>()) {}

GtkShell::~GtkShell() = default;

bool GtkShell::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

ShellStatus GtkShell::post_to_main(std::function<void()> job) {
  if (!accepting_.load()) return tl::unexpected(std::string("the window's event loop has ended"));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_main_job, new MainJob{std::move(job)}, free_main_job);
  return {};
}

ShellStatus GtkShell::run(frame::Application& app, const AppContext& context) {
  main_thread_ = std::this_thread::get_id();
  choose_gdk_backend();
  if (!gtk_init_check(nullptr, nullptr)) return tl::unexpected(no_display_text());
  choose_painting();
  // The desktop matches the window to the installed desktop entry by this name: the X11
  // class and instance, and the Wayland application id.
  g_set_prgname(PORVALE_APP_ID);
  gdk_set_program_class(PORVALE_APP_ID);
  app_ = &app;
  context_ = &context;
  accepting_ = true;
  build_window(context);
  app.build_menu();
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  app.setup();
  load_uri(fmt::format("{}/{}", kPageOrigin, context.config.window.page));
  if (on_started_) {
    auto started = std::move(on_started_);
    (void)post_to_main(std::move(started));
  }
  if (window_alive_) gtk_main();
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
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  load_page_collector();
  webkit_web_context_register_uri_scheme(web_context_, std::string(kPageScheme).c_str(), on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());

  content_manager_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, "porvale", nullptr);
  g_signal_connect(content_manager_, "script-message-with-reply-received::porvale", G_CALLBACK(on_script_message),
                   this);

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

void GtkShell::untrack_dialog(gpointer dialog) { open_dialogs_.erase(dialog); }

void GtkShell::close_open_dialogs() {
  // Each close answers its dialog, which takes itself off the list.
  while (!open_dialogs_.empty()) {
    auto close = std::move(open_dialogs_.begin()->second);
    open_dialogs_.erase(open_dialogs_.begin());
    close();
  }
}

void GtkShell::handle_window_destroyed() {
  window_alive_ = false;
  // Before the dialogs that die with the window go: each open question answers as closed.
  close_open_dialogs();
  window_ = nullptr;
  view_ = nullptr;
  menu_bar_ = nullptr;
  checks_.clear();
  items_.clear();
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkShell::quit() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void GtkShell::load_uri(const std::string& uri) {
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
  auto response = serve_asset(*context_, path != nullptr ? path : "/", random_nonce());
  if (!response) return fail(response.error());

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
  g_object_unref(reply);
  g_object_unref(stream);
}

gboolean GtkShell::handle_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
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

// ---- the command bridge -------------------------------------------------------------

gboolean GtkShell::handle_script_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(value);
  const char* page = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  if (app_ == nullptr || page == nullptr || !is_page_uri(page)) {
    webkit_script_message_reply_return_error_message(reply, "only the embedded page may call the native side");
    return TRUE;
  }
  auto parsed = parse_limited_json(json_of(value));
  if (!parsed) {
    webkit_script_message_reply_return_error_message(reply, ("invalid call: " + parsed.error()).c_str());
    return TRUE;
  }
  const Json message = std::move(*parsed);
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    if (!message.is_object() || !message.contains(key) || !message[key].is_string()) return std::nullopt;
    return message[key].get<std::string>();
  };
  const auto kind = text_of("kind");
  PageCall call;
  if (kind == "invoke") {
    auto cmd = text_of("cmd");
    if (!cmd) {
      webkit_script_message_reply_return_error_message(reply, "the call names no command");
      return TRUE;
    }
    call.name = *cmd;
    call.args = message.contains("args") ? message["args"] : Json::object();
  } else if (kind == "dialog") {
    auto type = text_of("type");
    if (type != "open" && type != "save" && type != "message" && type != "ask") {
      webkit_script_message_reply_return_error_message(reply, "unknown dialog type");
      return TRUE;
    }
    call.name = "plugin:dialog|" + *type;
    call.args = message.contains("options") ? message["options"] : Json::object();
  } else {
    webkit_script_message_reply_return_error_message(reply, "unknown message kind");
    return TRUE;
  }
  if (call.args.is_null()) call.args = Json::object();

  // The reply may come from any thread, once; the page is answered on the main thread.
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    std::shared_ptr<std::atomic<int>> open_calls;
    std::atomic<bool> answered{false};
    // The call is being handed over (the command runs right here, on the main thread), and
    // the count of events queued before it.
    bool handing = true;
    std::uint64_t events_before = 0;
    // Marks the call answered, once: true for the first caller, who answers it.
    bool settle() {
      if (answered.exchange(true)) return false;
      open_calls->fetch_sub(1);
      return true;
    }
    ~Pending() {
      if (settle()) webkit_script_message_reply_return_error_message(reply, "the command was dropped");
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    }
  };
  open_calls_->fetch_add(1);
  // Released on the main thread only: the last owner is the job that answers, or the
  // shell's own copy below when the reply never comes.
  auto pending = std::shared_ptr<Pending>(new Pending{reply, js, open_calls_}, [](Pending* p) {
    auto* job = new MainJob{[p] { delete p; }};
    g_idle_add_full(G_PRIORITY_DEFAULT, run_main_job, job, free_main_job);
  });
  pending->events_before = delivery_.events_added();
  call.reply = [this, pending](CommandResult result) {
    auto deliver = [this, pending, result = std::move(result)](std::string riding_events) mutable {
      if (!pending->settle()) return;
      answer(pending->reply, pending->js, std::move(result), riding_events);
    };
    if (!accepting_.load()) {
      (void)pending->settle();  // the loop is gone; nothing can be answered
      return;
    }
    // A command that answers while it is handed over, with no event queued meanwhile, has no
    // events of its own to wait for: a page line ("log_from_frontend") answers at once
    // instead of taking a turn of the queue between a file's events and its reply.
    if (on_main_thread() && pending->handing && delivery_.events_added() == pending->events_before) {
      deliver(std::string());
      return;
    }
    // After the events queued before it: a command's own events reach the page first.
    if (delivery_.add_reply(std::move(deliver)))
      schedule_delivery();
    else
      hurry_delivery();
  };
  last_call_us_ = g_get_monotonic_time();
  app_->deliver_page_call(std::move(call));
  pending->handing = false;
  return TRUE;
}

void GtkShell::answer(WebKitScriptMessageReply* reply, JSCContext* js, CommandResult result,
                      const std::string& riding_events) {
  // The page takes the events first, then the command's value or its failure.
  JSCValue* envelope = jsc_value_new_object(js, nullptr, nullptr);
  const auto put = [envelope](const char* key, JSCValue* value) {
    jsc_value_object_set_property(envelope, key, value);
    g_object_unref(value);
  };
  if (!riding_events.empty()) put("events", jsc_value_new_string(js, riding_events.c_str()));
  JSCValue* value = nullptr;
  if (result) value = jsc_value_new_from_json(js, frame::page_json(*result).c_str());
  if (value != nullptr)
    put("value", value);
  else
    put("error", jsc_value_new_string(js, result ? "the result cannot be handed to the page"
                                                 : frame::page_text(result.error()).c_str()));
  webkit_script_message_reply_return_value(reply, envelope);
  g_object_unref(envelope);
}

// ---- events ---------------------------------------------------------------------------

ShellStatus GtkShell::emit_to_page(std::string_view event, const std::string& payload_json) {
  if (!accepting_.load() || !window_alive_.load()) return tl::unexpected(std::string("the window is gone"));
  if (delivery_.add_event(Json(std::string(event)).dump(), payload_json)) schedule_delivery();
  return {};
}

namespace {

// The page has one frame's time to paint between one delivery's end and the next.
constexpr gint64 kDeliverySpacingUs = 16'000;
// A delivery of a few events leaves the page its frame anyway: only after a larger one does
// the next wait, so a chain of commands each answered with its few events (a selection
// downloaded file by file) is not held to one command a frame.
constexpr std::size_t kFewEvents = 16;

// Hands the page each event of one delivery, in order; a handler that throws costs its own
// event only.
constexpr std::string_view kDeliveryBody =
    "for (const [name, payload] of JSON.parse(events)) {"
    " try { window.__porvale_emit && window.__porvale_emit(name, payload); } catch (error) { console.error(error); } }";

// How long events wait for the reply of a running command to take them along.
constexpr guint kRideWaitMs = 4;

// The arguments of one delivery, in bytes of their own that live as long as the variant
// handing them to WebKit does, and counted meanwhile.
struct HeldArguments {
  std::vector<std::uint64_t> bytes;  // 8-byte aligned, as the variant's type needs
  std::shared_ptr<std::atomic<std::size_t>> held;
};

GVariant* delivery_arguments(const std::string& events_json, const std::shared_ptr<std::atomic<std::size_t>>& held) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // The text is read in place (it is valid UTF-8 and, as JSON, holds no nul): the one copy
  // made of it is the store below.
  g_variant_builder_add(&builder, "{sv}", "events",
                        g_variant_new_from_data(G_VARIANT_TYPE_STRING, events_json.c_str(), events_json.size() + 1,
                                                TRUE, nullptr, nullptr));
  GVariant* built = g_variant_ref_sink(g_variant_builder_end(&builder));
  const gsize size = g_variant_get_size(built);
  auto* owned = new HeldArguments{std::vector<std::uint64_t>(size / 8 + 1), held};
  g_variant_store(built, owned->bytes.data());
  g_variant_unref(built);
  held->fetch_add(1);
  return g_variant_new_from_data(
      G_VARIANT_TYPE("a{sv}"), owned->bytes.data(), size, TRUE,
      +[](gpointer data) {
        std::unique_ptr<HeldArguments> gone(static_cast<HeldArguments*>(data));
        gone->held->fetch_sub(1);
      },
      owned);
}

struct DeliveryInFlight {
  GtkShell* shell;
  std::vector<PageDelivery::Reply> replies;
  std::size_t events;
};

}  // namespace

void GtkShell::schedule_delivery() {
  if (!accepting_.load()) return;
  auto* job = new MainJob{[this] { plan_delivery(); }};
  g_idle_add_full(G_PRIORITY_DEFAULT, run_main_job, job, free_main_job);
}

void GtkShell::plan_delivery() {
  const gint64 wait_us = last_delivery_us_.load() + kDeliverySpacingUs - g_get_monotonic_time();
  if (wait_us > 0) {
    auto* job = new MainJob{[this] { deliver_to_page(); }};
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>((wait_us + 999) / 1000), run_main_job, job,
                       free_main_job);
    return;
  }
  // Events while a command runs (the log line a download writes as it starts) wait a moment:
  // when its reply comes first they ride along with it, one message to the page instead of a
  // script, the script's answer and the reply. So do the echoes of page lines that went just
  // before a command (a file's "uploading"), which may be planned before that command is taken up.
  const bool calls_coming = open_calls_->load() > 0 || g_get_monotonic_time() - last_call_us_ < kRideWaitMs * 1000;
  if (calls_coming && delivery_.only_events_wait()) {
    held_delivery_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kRideWaitMs,
        +[](gpointer self) -> gboolean {
          auto* shell = static_cast<GtkShell*>(self);
          shell->held_delivery_ = 0;
          shell->deliver_to_page();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    return;
  }
  deliver_to_page();
}

void GtkShell::hurry_delivery() {
  auto* job = new MainJob{[this] {
    if (held_delivery_ == 0) return;  // under way already: the reply waits its turn
    g_source_remove(held_delivery_);
    held_delivery_ = 0;
    deliver_to_page();
  }};
  g_idle_add_full(G_PRIORITY_DEFAULT, run_main_job, job, free_main_job);
}

void GtkShell::deliver_to_page() {
  auto delivery = delivery_.take();
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  // Events are for the embedded page only; replies are answered whatever the view shows.
  if (delivery.events == 0 || uri == nullptr || !is_page_uri(uri)) return delivered(std::move(delivery.replies), 0);
  // The events go as one text the page parses as JSON: far cheaper for the page than a script
  // holding them as literals, which the engine compiles before it runs. The text is UTF-8
  // already (the frame writes every payload so); a stray byte would only cost its character.
  if (!g_utf8_validate(delivery.events_json.data(), static_cast<gssize>(delivery.events_json.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(delivery.events_json.data(), static_cast<gssize>(delivery.events_json.size()));
    delivery.events_json = valid;
    g_free(valid);
  }
  // A few events before a reply go inside it.
  if (!delivery.replies.empty() && delivery.events <= kFewEvents) {
    auto replies = std::move(delivery.replies);
    replies.front()(std::move(delivery.events_json));
    replies.erase(replies.begin());
    return delivered(std::move(replies), delivery.events);
  }
  auto* in_flight = new DeliveryInFlight{this, std::move(delivery.replies), delivery.events};
  // WebKit reads the arguments during the call and takes no reference of its own: the floating
  // reference is ours to sink and drop, or every delivery's text stays for good.
  GVariant* handed = g_variant_ref_sink(delivery_arguments(delivery.events_json, arguments_held_));
  webkit_web_view_call_async_javascript_function(
      view_, kDeliveryBody.data(), static_cast<gssize>(kDeliveryBody.size()), handed,
      nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<DeliveryInFlight> done(static_cast<DeliveryInFlight*>(data));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
          g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        done->shell->delivered(std::move(done->replies), done->events);
      },
      in_flight);
  g_variant_unref(handed);
}

void GtkShell::delivered(std::vector<PageDelivery::Reply> replies, std::size_t events) {
  // The next delivery waits a frame from now, not from when this one began: the page's
  // process handles a waiting delivery before it paints, so it gets a frame only while none waits.
  // After a delivery of a few events (or none) it goes at once.
  last_delivery_us_ = events > kFewEvents ? g_get_monotonic_time() : 0;
  for (auto& reply : replies) reply(std::string());
  if (delivery_.finished()) schedule_delivery();
}

}  // namespace porvale::app::shell::gtk

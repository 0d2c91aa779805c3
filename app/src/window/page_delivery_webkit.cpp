// The WebKit half of the page's deliveries (page_delivery.hpp holds what waits): the events
// go to the page as one script call at most once a frame, and events that come while a
// command runs wait a moment (4 ms) to ride along with its reply.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "window/gtk_shell.hpp"
#include "window/main_job.hpp"
#include "window/page_server.hpp"

namespace porvale::app::shell::gtk {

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

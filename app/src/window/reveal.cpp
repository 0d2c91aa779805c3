/*
 * Asks the desktop's file manager over D-Bus to show a path, and falls back to opening the parent
 * folder. reveal_in_file_manager sends the call and blocks until on_reply has filled a Call on its
 * stack. file_manager_absent then decides, from the error, whether the fallback may run or the
 * call counts as unanswered.
 */
#include "window/reveal.hpp"

#include <filesystem>
#include <optional>

#include <fmt/format.h>

namespace porvale::app::shell::gtk {
namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kObject = "/org/freedesktop/FileManager1";

// Lives on the waiting function's stack and is written by on_reply, so that function must not
// return before done is set.
struct Call {
  bool done = false;
  std::optional<std::string> failure;  // none when the call was answered
  bool absent = false;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) {
    // The message is copied and the error classified before g_error_free, since the error owns its
    // text.
    call->failure = error->message;
    call->absent = file_manager_absent(error);
    g_error_free(error);
  }
  call->done = true;
}

// "/data/out/a.txt" gives "/data/out"; a bare name without a folder is returned unchanged.
std::string parent_folder(const std::string& path) {
  const std::filesystem::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : path;
}

// Success means only that xdg-open was started: its exit is not waited for or checked.
tl::expected<RevealOutcome, std::string> open_folder(const std::string& path, const RevealDesktop& desktop) {
  if (!desktop.spawn) return tl::unexpected(std::string("no way to start a program"));
  if (auto started = desktop.spawn({"xdg-open", parent_folder(path)}); !started) {
    return tl::unexpected(started.error());
  }
  return RevealOutcome::OpenedFolder;
}

}  // namespace

bool file_manager_absent(const GError* error) {
  if (error == nullptr) return false;
  // Delivered, and perhaps still being acted on.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT)) {
    return false;
  }
  // Anything else (no owner, activation failed, no such method, an error answered by the
  // service itself) leaves no window behind.
  return true;
}

tl::expected<RevealOutcome, std::string> reveal_in_file_manager(const std::string& path,
                                                                const RevealDesktop& desktop) {
  if (desktop.bus == nullptr) return open_folder(path, desktop);
  // A path that cannot become a file URI, such as a relative one, ends here with an error before
  // anything is sent or started.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return tl::unexpected(fmt::format("{} is not a local path", path));
  const gchar* uris[] = {uri, nullptr};

  // The reply arrives on a context of this call's own, so the wait dispatches nothing else.
  GMainContext* context = g_main_context_new();
  // GDBus delivers a reply to the context that was the thread's default when the call was made, so
  // the push must precede the call. Otherwise the loop below would wait on a context that never
  // receives it.
  g_main_context_push_thread_default(context);
  Call call;
  // The interface has the same name as the bus name, hence kName twice. The timeout also ends the
  // wait: it reaches on_reply as an error, after 2000 ms by default.
  g_dbus_connection_call(desktop.bus, kName, kObject, kName, "ShowItems", g_variant_new("(^ass)", uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, desktop.timeout_ms, nullptr, on_reply, &call);
  while (!call.done) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_free(uri);

  if (!call.failure) return RevealOutcome::Shown;
  // A failure that may still lead to a window is reported as unanswered and must not reach
  // open_folder.
  if (!call.absent) return RevealOutcome::Unanswered;
  return open_folder(path, desktop);
}

}  // namespace porvale::app::shell::gtk

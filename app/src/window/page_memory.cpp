// The page's heap collected on the page's request (after it let go of many records): the
// window loads the module of web-process/ into the web process and sends it the one
// message it answers once it has collected. Without the module the window runs as before,
// uncollected, and says so once in the log.
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "logging/log_targets.hpp"
#include "window/collector_folder.hpp"
#include "window/gtk_shell.hpp"
#include "window/web-process/page_collector.hpp"

namespace porvale::app::shell::gtk {

namespace {

using Collected = std::function<void(bool)>;

void on_collected(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Collected> done(static_cast<Collected*>(data));
  // The module answers once it has collected; an error when it is not there to answer.
  WebKitUserMessage* answer = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (answer != nullptr) g_object_unref(answer);
  (*done)(answer != nullptr);
}

}  // namespace

void GtkShell::load_page_collector() {
  const auto wanted = collector_folder_beside_program();
  const tl::expected<std::filesystem::path, std::string> dir =
      wanted.empty() ? tl::unexpected(std::string("the program's own path is unknown"))
                     : checked_module_folder(wanted, kCollectorModule, ::geteuid());
  if (dir) {
    webkit_web_context_set_web_extensions_directory(web_context_, dir->c_str());
    collector_loaded_ = true;
    return;
  }
  if (app_ != nullptr) {
    engine::log(app_->handle().env().log(), engine::Level::Info, logging::kAppTarget,
                "the window loads no module into its web process, so the page's heap is collected only when the "
                "engine gets to it",
                {{"folder", engine::Display{wanted.string()}},
                 {"reason", engine::Display{dir.error()}}});
  }
}

void GtkShell::release_page_memory(std::function<void(bool)> done) {
  if (!collector_loaded_) {
    done(false);
    return;
  }
  auto pending = std::make_shared<Collected>(std::move(done));
  const auto sent = post_to_main([this, pending] {
    if (view_ == nullptr) {
      (*pending)(false);
      return;
    }
    webkit_web_view_send_message_to_page(view_, webkit_user_message_new(kCollectMessage, nullptr), nullptr,
                                         on_collected, new Collected(std::move(*pending)));
  });
  if (!sent) (*pending)(false);
}

}  // namespace porvale::app::shell::gtk

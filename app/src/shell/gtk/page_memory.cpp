// The page's heap collected on the page's request (after it let go of many records): the
// window loads the module of web-process/ into the web process and sends it the one
// message it answers. Without the module the window runs as before, uncollected.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/web-process/page_collector.hpp"

namespace porvale::app::shell::gtk {

namespace {

// Only the program's owner or root may have put it there, and nobody else may change it.
bool is_own(const std::filesystem::path& path, bool folder) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The module's folder beside the running program, when it is there and nobody else's.
std::optional<std::filesystem::path> collector_folder() {
  std::error_code failed;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return std::nullopt;
  const auto dir = std::filesystem::weakly_canonical(program.parent_path() / kWebProcessDir, failed);
  if (failed || !is_own(dir, true) || !is_own(dir / kCollectorModule, false)) return std::nullopt;
  // The folder's parents too: whoever may rename one may put another folder in its place.
  for (auto up = dir.parent_path(); up != up.root_path(); up = up.parent_path()) {
    if (!is_own(up, true)) return std::nullopt;
  }
  return dir;
}

}  // namespace

void GtkShell::load_page_collector() {
  if (auto dir = collector_folder()) {
    webkit_web_context_set_web_extensions_directory(web_context_, dir->c_str());
    collector_loaded_ = true;
  } else {
    g_debug("no module for the web process beside the program: the page's heap is left to collect itself");
  }
}

void GtkShell::release_page_memory() {
  if (!collector_loaded_) return;
  // A hint: whether the page is there to take it or not, nothing waits for an answer.
  (void)post_to_main([this] {
    if (view_ == nullptr) return;
    webkit_web_view_send_message_to_page(view_, webkit_user_message_new(kCollectMessage, nullptr), nullptr, nullptr,
                                         nullptr);
  });
}

}  // namespace porvale::app::shell::gtk

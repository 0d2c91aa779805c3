// Showing a path in the file manager: org.freedesktop.FileManager1.ShowItems on the
// session bus, asked asynchronously with a short limit. Only when the call fails (no
// file manager serves the name, or there is no session bus) is the parent folder opened
// with xdg-open instead. A call that was delivered but is not answered in time opens
// nothing more: the file manager may still be starting and will show its window, and a
// second window from the fallback is what a user would not want.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "shell/shell.hpp"

namespace porvale::app::shell::gtk {

enum class RevealOutcome {
  Shown,         // the file manager answered the call
  Unanswered,    // the call went out but got no answer in time; nothing else was started
  OpenedFolder,  // no file manager took the call: the parent folder was opened instead
};

struct RevealDesktop {
  GDBusConnection* bus = nullptr;  // the session bus; none when there is no session bus
  // Starts a program from an argument vector, without waiting for it.
  std::function<ShellStatus(const std::vector<std::string>&)> spawn;
  int timeout_ms = 2000;
};

// Whether a failed ShowItems call means that no file manager acted on it, so that
// opening the folder cannot make a second window.
bool file_manager_absent(const GError* error);

// Asks for `path` (absolute) to be shown and waits for the outcome on a main context of
// the calling thread's own (so any thread may call it). Fails only when the fallback
// could not be started.
tl::expected<RevealOutcome, std::string> reveal_in_file_manager(const std::string& path, const RevealDesktop& desktop);

}  // namespace porvale::app::shell::gtk

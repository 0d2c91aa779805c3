// Where the two log files live: the session log "porvale-session-<pid>.log" in the
// temporary folder, and the persistent log $XDG_STATE_HOME/porvale/porvale.log
// (default ~/.local/state/porvale/porvale.log), rotated to porvale.log.1.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "porvale/engine/error.hpp"

namespace porvale::app::logging {

// "porvale-session-<pid>.log" in `temp_dir`.
std::filesystem::path session_log_path(const std::filesystem::path& temp_dir);
// This process's session log path (fails only when the temporary folder is unusable).
engine::Result<std::filesystem::path> session_log_path();

// The persistent log from the given values; "no HOME" when neither gives a folder.
// A relative or empty XDG_STATE_HOME is ignored.
engine::Result<std::filesystem::path> persistent_log_path_from(const std::optional<std::string>& xdg_state_home,
                                                               const std::optional<std::string>& home);
engine::Result<std::filesystem::path> persistent_log_path();

// "porvale.log" -> "porvale.log.1" (the extension "log" becomes "log.1").
std::filesystem::path rotated_log_path(const std::filesystem::path& log_path);

// The two paths as the sink asks for them at each switch of destination.
struct LogPaths {
  std::function<engine::Result<std::filesystem::path>()> session;
  std::function<engine::Result<std::filesystem::path>()> persistent;

  // The session path computed once now (it is the same for the whole run); the
  // persistent path read from the environment at each switch.
  static LogPaths from_environment();
  static LogPaths fixed(std::filesystem::path session, std::filesystem::path persistent);
};

}  // namespace porvale::app::logging

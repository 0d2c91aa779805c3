// Where the two log files live: the session log "porvale-session-<pid>.log" (or, when
// that name is taken, "porvale-session-<pid>-<n>.log") in the temporary folder, and the persistent log $XDG_STATE_HOME/porvale/porvale.log
// (default ~/.local/state/porvale/porvale.log), rotated to porvale.log.1.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

#include "porvale/engine/error.hpp"

namespace porvale::app::logging {

// A log file that could not be had: why, and the file when its name was known (the menu's
// line names it). Made from an engine error alone where no file was chosen yet.
struct LogFileError {
  LogFileError(engine::EngineError error, std::optional<std::filesystem::path> file = std::nullopt)
      : error(std::move(error)), file(std::move(file)) {}
  engine::EngineError error;
  std::optional<std::filesystem::path> file;
  [[nodiscard]] std::string display() const { return error.display(); }
};
using LogPathResult = tl::expected<std::filesystem::path, LogFileError>;

// "porvale-session-<pid>.log" in `temp_dir`; "porvale-session-<pid>-<n>.log" for n >= 1.
std::filesystem::path session_log_path(const std::filesystem::path& temp_dir, unsigned n = 0);

// Makes this process's session log in `temp_dir`: created exclusively (mode 0600, no link
// followed) under session_log_path's first name that nothing holds yet, so a file already
// at the plain name (left by an earlier process with this id, or put there by someone
// else) is never written to. The path of the new, empty file; a failure names the file it
// could not make.
LogPathResult create_session_log(const std::filesystem::path& temp_dir);

// The process id in a file name that session_log_path makes (exactly its forms: decimal
// numbers without leading zeros); none for every other name.
std::optional<pid_t> session_log_pid(std::string_view name);

// The persistent log from the given values; "no HOME" when neither gives a folder.
// A relative or empty XDG_STATE_HOME is ignored.
engine::Result<std::filesystem::path> persistent_log_path_from(const std::optional<std::string>& xdg_state_home,
                                                               const std::optional<std::string>& home);
engine::Result<std::filesystem::path> persistent_log_path();

// "porvale.log" -> "porvale.log.1" (the extension "log" becomes "log.1").
std::filesystem::path rotated_log_path(const std::filesystem::path& log_path);

// The two paths as the sink asks for them at each switch of destination.
struct LogPaths {
  std::function<LogPathResult()> session;
  std::function<LogPathResult()> persistent;

  // The session log made in the folder `temp_dir` gives the first time it is asked for, and
  // the same path afterwards (a folder that cannot be had is `temp_dir`'s error).
  static LogPaths session_in(std::function<engine::Result<std::filesystem::path>()> temp_dir,
                             std::function<engine::Result<std::filesystem::path>()> persistent);
  static LogPaths fixed(std::filesystem::path session, std::filesystem::path persistent);
  // No session log (a switch to it fails); the persistent path read from the environment.
  static LogPaths without_session();
};

}  // namespace porvale::app::logging

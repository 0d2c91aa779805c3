#include "logging/log_paths.hpp"

#include <cstdlib>
#include <unistd.h>

#include <fmt/format.h>

#include "logging/temp_dir.hpp"

namespace porvale::app::logging {

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::filesystem::path session_log_path(const std::filesystem::path& temp_dir) {
  return temp_dir / fmt::format("porvale-session-{}.log", ::getpid());
}

engine::Result<std::filesystem::path> session_log_path() {
  return temp_dir().map([](const std::filesystem::path& dir) { return session_log_path(dir); });
}

engine::Result<std::filesystem::path> persistent_log_path_from(const std::optional<std::string>& xdg_state_home,
                                                               const std::optional<std::string>& home) {
  if (xdg_state_home && !xdg_state_home->empty() && std::filesystem::path(*xdg_state_home).is_absolute()) {
    return std::filesystem::path(*xdg_state_home) / "porvale" / "porvale.log";
  }
  if (!home || home->empty()) return engine::fail(engine::EngineError::other("no HOME"));
  return std::filesystem::path(*home) / ".local" / "state" / "porvale" / "porvale.log";
}

engine::Result<std::filesystem::path> persistent_log_path() {
  return persistent_log_path_from(env("XDG_STATE_HOME"), env("HOME"));
}

std::filesystem::path rotated_log_path(const std::filesystem::path& log_path) {
  auto rotated = log_path;
  rotated.replace_extension("log.1");
  return rotated;
}

LogPaths LogPaths::from_environment() {
  auto session = session_log_path();
  return LogPaths{[session] { return session; }, [] { return persistent_log_path(); }};
}

LogPaths LogPaths::fixed(std::filesystem::path session, std::filesystem::path persistent) {
  return LogPaths{[session] { return engine::Result<std::filesystem::path>(session); },
                  [persistent] { return engine::Result<std::filesystem::path>(persistent); }};
}

}  // namespace porvale::app::logging

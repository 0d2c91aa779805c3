/*
 * Builds, creates and recognises the names of the two log files. create_session_log tries the
 * names from session_log_path in order until one can be created, and session_log_pid reads the
 * process id back out of such a name, so the two forms must change together. LogPaths wraps the
 * choices as callables that are run when a path is wanted, so an error surfaces at that moment and
 * not at construction.
 */
#include "logging/log_paths.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

#include <fmt/format.h>

namespace porvale::app::logging {

namespace {

constexpr std::string_view kSessionPrefix = "porvale-session-";
constexpr std::string_view kSessionSuffix = ".log";

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::filesystem::path session_log_path(const std::filesystem::path& temp_dir, unsigned n) {
  if (n == 0) return temp_dir / fmt::format("{}{}{}", kSessionPrefix, ::getpid(), kSessionSuffix);
  return temp_dir / fmt::format("{}{}-{}{}", kSessionPrefix, ::getpid(), n, kSessionSuffix);
}

namespace {

// A decimal number as this program writes one: digits only, no leading zero, not zero.
std::optional<unsigned long> written_number(std::string_view digits) {
  // Zero is refused because no written name carries it: the plain name stands for n = 0.
  if (digits.empty() || digits.front() == '0') return std::nullopt;
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit without an error, so the end must be checked too; a
  // number too large for the type sets ec.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<pid_t> session_log_pid(std::string_view name) {
  if (!name.starts_with(kSessionPrefix) || !name.ends_with(kSessionSuffix)) return std::nullopt;
  // Rejects an empty middle and keeps the length computed below from wrapping around.
  if (name.size() <= kSessionPrefix.size() + kSessionSuffix.size()) return std::nullopt;
  std::string_view middle = name.substr(kSessionPrefix.size(), name.size() - kSessionPrefix.size() - kSessionSuffix.size());
  // "porvale-session-412-3.log" has the middle "412-3": "3" must be a written number, then "412"
  // is read as the id. "412-3-1" fails because "3-1" is not all digits.
  if (const auto dash = middle.find('-'); dash != std::string_view::npos) {
    if (!written_number(middle.substr(dash + 1))) return std::nullopt;
    middle = middle.substr(0, dash);
  }
  const auto pid = written_number(middle);
  // The parsed type can be wider than pid_t, so a larger value is refused before the cast could
  // change it.
  if (!pid || *pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

LogPathResult create_session_log(const std::filesystem::path& temp_dir) {
  constexpr unsigned kNames = 100;
  for (unsigned n = 0; n < kNames; ++n) {
    const auto path = session_log_path(temp_dir, n);
    int fd = -1;
    do {
      // O_EXCL makes the test for an existing name and the creation one step, so two creators
      // cannot both get the same file.
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another try; other errors, such as a missing folder, end the
    // search at once.
    if (errno != EEXIST) return tl::unexpected(LogFileError(engine::EngineError::io(errno), path));
  }
  // All names from n = 0 to 99 were taken; the error carries the plain one.
  return tl::unexpected(LogFileError(engine::EngineError::io(EEXIST), session_log_path(temp_dir)));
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
  // Only the last extension is replaced, and the file stays in the same folder, so a rename to it
  // does not cross folders.
  rotated.replace_extension("log.1");
  return rotated;
}

LogPaths LogPaths::without_session() {
  return LogPaths{[]() -> LogPathResult {
                    return tl::unexpected(
                        LogFileError(engine::EngineError::other("No temporary folder was given for the session log")));
                  },
                  []() -> LogPathResult { return persistent_log_path(); }};
}

LogPaths LogPaths::session_in(std::function<engine::Result<std::filesystem::path>()> temp_dir,
                              std::function<engine::Result<std::filesystem::path>()> persistent) {
  struct Made {
    std::mutex mu;
    std::optional<std::filesystem::path> path;
  };
  // Shared because std::function needs a copyable callable and a mutex is not one; copies of the
  // LogPaths thus agree on one session file.
  auto made = std::make_shared<Made>();
  auto session = [made, temp_dir = std::move(temp_dir)]() -> LogPathResult {
    // Held through the creation, so simultaneous first calls make one file. temp_dir runs under
    // this lock and must not ask for the session path itself.
    std::lock_guard lk(made->mu);
    if (made->path) return *made->path;
    // A failure is not kept: the next switch to the session log tries again.
    auto dir = temp_dir();
    if (!dir) return tl::unexpected(LogFileError(dir.error()));
    auto path = create_session_log(*dir);
    if (path) made->path = *path;
    return path;
  };
  // Unlike the session path, the persistent one is worked out anew on each call.
  return LogPaths{std::move(session), [persistent = std::move(persistent)]() -> LogPathResult { return persistent(); }};
}

LogPaths LogPaths::fixed(std::filesystem::path session, std::filesystem::path persistent) {
  return LogPaths{[session] { return LogPathResult(session); }, [persistent] { return LogPathResult(persistent); }};
}

}  // namespace porvale::app::logging

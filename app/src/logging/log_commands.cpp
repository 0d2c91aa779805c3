#include "logging/log_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "logging/redact.hpp"
#include "logging/utf8.hpp"
#include "porvale/engine/local_files.hpp"
#include "porvale/engine/names.hpp"

namespace porvale::app::logging {

namespace {

constexpr std::string_view kNotARegularFile =
    "not a regular file (a folder, link, pipe, socket or device), and the log is only written to files";
// How much of an impossibly long path a failure quotes.
constexpr std::size_t kMaxQuotedPathBytes = 200;

// The reason of a failed step, as "Could not write {}: {}" quotes it.
std::string reason(const engine::EngineError& e) {
  if (const auto* io = e.get<engine::EngineError::Io>()) return io->description;
  return e.display();
}

// The process's file-creation mask, read without changing it (umask(2) would, for every
// thread at once).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  }
  return 022;
}

// Writes `data` to a hidden sibling of `target` and renames it over `target` once it is
// complete and on the disk, so a failure (a full disk) leaves an existing file whole.
// The file gets `mode`.
engine::Status replace_whole_file(const std::filesystem::path& target, std::string_view data, mode_t mode) {
  auto scratch = engine::create_temp_sibling(target);
  if (!scratch) return engine::fail(scratch.error());
  const auto discard = [&](const engine::EngineError& e) {
    scratch->fd.reset();
    ::unlink(scratch->path.c_str());
    return engine::fail(e);
  };
  const int fd = scratch->fd.get();
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return discard(engine::EngineError::io(errno));
    if (n == 0) return discard(engine::EngineError::io(EIO));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fchmod(fd, mode) != 0) return discard(engine::EngineError::io(errno));
  if (::fsync(fd) != 0) return discard(engine::EngineError::io(errno));
  if (auto renamed = engine::rename_over(scratch->path, target); !renamed) return discard(renamed.error());
  // The rename is made durable as far as the folder allows; the file is in place either way.
  (void)engine::fsync_file_and_dir(fd, target);
  if (auto closed = scratch->fd.close(); !closed) return engine::fail(closed.error());
  return {};
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string capped(std::string text) {
  if (text.size() <= kMaxFrontendTextBytes) return text;
  return fmt::format("{}… ({} bytes)", utf8_prefix(text, kMaxFrontendTextBytes), text.size());
}

std::string joined_text(std::string_view message, const nlohmann::json& fields) {
  if (!fields.is_object() || fields.empty()) return std::string(message);
  std::vector<std::string> pairs;
  pairs.reserve(fields.size());
  for (const auto& [key, value] : fields.items()) {
    pairs.push_back(key + "=" + (value.is_string() ? value.get<std::string>() : value.dump()));
  }
  std::sort(pairs.begin(), pairs.end());  // by bytes: char_traits<char> compares as unsigned
  std::string text(message);
  for (const auto& pair : pairs) {
    text += ' ';
    text += pair;
  }
  return text;
}

}  // namespace

std::vector<std::string> log_backlog(const LogSink& sink) { return sink.backlog(); }

engine::Level frontend_level(std::string_view level) {
  if (level == "error") return engine::Level::Error;
  if (level == "warn") return engine::Level::Warn;
  if (level == "debug") return engine::Level::Debug;
  return engine::Level::Info;
}

std::string frontend_text(std::string_view message, const nlohmann::json& fields) {
  return capped(joined_text(message, fields));
}

void log_from_frontend(engine::Logger& logger, std::string_view level, std::string_view message,
                       const nlohmann::json& fields) {
  engine::log(logger, frontend_level(level), kUiTarget, frontend_text(message, fields));
}

engine::Status export_log(std::string_view path, std::string_view contents, bool redact) {
  const auto failed = [&](std::string_view why) {
    // No path is longer than PATH_MAX: one that is gets quoted only in part.
    const std::string shown = path.size() < PATH_MAX
                                  ? std::string(path)
                                  : fmt::format("{}… ({} bytes)", utf8_prefix(path, kMaxQuotedPathBytes), path.size());
    return engine::fail(engine::EngineError::other(fmt::format("Could not write {}: {}", shown, why)));
  };
  if (path.size() >= PATH_MAX) return failed(std::strerror(ENAMETOOLONG));
  if (auto valid = engine::validate_local_path(path); !valid) return valid;
  const std::filesystem::path target{std::string(path)};

  // Only a regular file is replaced, and only a new name is created: the target itself is
  // never opened, so a pipe there cannot hold the export and a link is not followed.
  mode_t mode = 0666 & ~current_umask();
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return failed(kNotARegularFile);
    mode = st.st_mode & 07777;  // a replaced file keeps its permissions
  } else if (errno != ENOENT) {
    return failed(std::strerror(errno));
  }

  const std::string data = redact ? join_lines(redact_log_lines(contents)) : std::string(contents);
  if (auto written = replace_whole_file(target, data, mode); !written) return failed(reason(written.error()));
  return {};
}

}  // namespace porvale::app::logging

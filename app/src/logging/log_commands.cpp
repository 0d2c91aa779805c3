#include "logging/log_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "logging/redact.hpp"
#include "porvale/engine/names.hpp"

namespace porvale::app::logging {

namespace {

// Writes all of `data` to a file created or truncated at `path` (mode 0666 less the
// umask; a link at the path is not followed). The errno of the failure, or 0.
int write_whole_file(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = 0;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) {
      err = EIO;
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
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

void log_from_frontend(engine::Logger& logger, std::string_view level, std::string_view message,
                       const nlohmann::json& fields) {
  engine::log(logger, frontend_level(level), kUiTarget, frontend_text(message, fields));
}

engine::Status export_log(std::string_view path, std::string_view contents, bool redact) {
  if (auto valid = engine::validate_local_path(path); !valid) return valid;
  const std::string data = redact ? join_lines(redact_log_lines(contents)) : std::string(contents);
  if (const int err = write_whole_file(std::string(path), data); err != 0) {
    return engine::fail(engine::EngineError::other(fmt::format("Could not write {}: {}", path, std::strerror(err))));
  }
  return {};
}

}  // namespace porvale::app::logging

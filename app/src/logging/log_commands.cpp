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

#include "logging/line_format.hpp"
#include "logging/redact.hpp"
#include "porvale/engine/clipped_value.hpp"
#include "porvale/engine/local_files.hpp"
#include "porvale/engine/names.hpp"
#include "porvale/engine/utf8.hpp"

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

std::string capped(std::string_view text) { return engine::clip_for_echo(text, kMaxFrontendTextBytes); }

// A page key as a field name: only the characters a field name may hold ([A-Za-z0-9._])
// pass, the rest become "_", so a key can neither break the line nor pose as a value.
std::string field_name(std::string_view key) {
  if (key.empty()) return "_";
  std::string name(key);
  for (char& c : name) {
    if (!is_field_name_char(c)) c = '_';
  }
  return name;
}

// The page's message and fields, written the way native lines write their values: the
// message escaped like a value (no line feed, carriage return or quote of its own is left,
// so a name inside it can neither start a line nor open a quote that swallows a field's),
// each field as name="value". A redacted export thus hashes every field value whole.
std::string joined_text(std::string_view message, const nlohmann::json& fields) {
  std::string text;
  append_value_escapes(text, message);
  if (!fields.is_object() || fields.empty()) return text;
  struct Pair {
    std::string order;  // "key=value" as the page sent it: the pairs sort by these bytes
    std::string key;
    std::string value;
  };
  std::vector<Pair> pairs;
  pairs.reserve(fields.size());
  for (const auto& [key, value] : fields.items()) {
    std::string v = value.is_string() ? value.get<std::string>() : value.dump();
    pairs.push_back({key + "=" + v, key, std::move(v)});
  }
  // By bytes: char_traits<char> compares as unsigned.
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.order < b.order; });
  for (const auto& pair : pairs) {
    text += ' ';
    text += field_name(pair.key);
    text += '=';
    append_quoted_value(text, pair.value);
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
                                  : fmt::format("{}… ({} bytes)", engine::utf8_prefix(path, kMaxQuotedPathBytes), path.size());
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

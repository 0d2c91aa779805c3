#include "logging/log_sink.hpp"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sys/stat.h>

#include "porvale/engine/utf8.hpp"

namespace porvale::app::logging {

struct LogSink::State {
  mutable std::mutex mu;
  std::shared_ptr<EventEmitter> app_handle;
  std::deque<std::string> lines;
  std::unique_ptr<LogFile> log_file;
  std::optional<std::filesystem::path> log_path;
  std::uint64_t written = 0;
  LogDestination destination = LogDestination::Off;
  LogPaths paths;
  LogFileOpener opener;

  // The persistent file has grown past the limit: move it aside and start a new one.
  // Failures are silent: a failed rename reopens the same file, a failed open leaves
  // no file until the next switch.
  void rotate() {
    log_file.reset();
    std::rename(log_path->c_str(), rotated_log_path(*log_path).c_str());
    if (auto reopened = opener(*log_path)) {
      log_file = std::move(*reopened);
      written = 0;
    }
  }
};

std::string_view fmt_log_destination(LogDestination destination) {
  switch (destination) {
    case LogDestination::Off: return "Off";
    case LogDestination::Session: return "Session";
    case LogDestination::Persistent: return "Persistent";
  }
  return "Off";
}

LogSink::LogSink(LogPaths paths, LogFileOpener opener) : state_(std::make_shared<State>()) {
  state_->paths = std::move(paths);
  state_->opener = std::move(opener);
}

engine::Status LogSink::write(std::string_view line) const {
  std::string repaired = engine::lossy_utf8(line);
  std::shared_ptr<EventEmitter> handle;
  {
    std::lock_guard lk(state_->mu);
    state_->lines.push_back(repaired);
    while (state_->lines.size() > kRingCapacity) state_->lines.pop_front();
    handle = state_->app_handle;
  }
  // Emitted outside the lock: the page's side may take its time, and may log.
  if (handle) handle->emit(kLogLineEvent, nlohmann::json(std::move(repaired)));

  std::lock_guard lk(state_->mu);
  // The whole line goes to the file, however many write calls that takes, so that a
  // short write never turns the rest of the line into a line of its own.
  std::string_view rest = line;
  while (!rest.empty()) {
    if (!state_->log_file) return {};
    auto n = state_->log_file->write(rest);
    if (!n) return engine::fail(n.error());
    if (*n == 0) return engine::fail(engine::EngineError::other("The log file accepted no bytes"));
    state_->written += *n;
    rest.remove_prefix(std::min(*n, rest.size()));
  }
  if (state_->log_file && state_->destination == LogDestination::Persistent && state_->written > kRotateAbove &&
      state_->log_path) {
    state_->rotate();
  }
  return {};
}

void LogSink::attach_app_handle(std::shared_ptr<EventEmitter> emitter) const {
  std::shared_ptr<EventEmitter> earlier;
  std::lock_guard lk(state_->mu);
  earlier = std::exchange(state_->app_handle, std::move(emitter));
}

std::vector<std::string> LogSink::backlog() const {
  std::lock_guard lk(state_->mu);
  return {state_->lines.begin(), state_->lines.end()};
}

LogDestination LogSink::destination() const {
  std::lock_guard lk(state_->mu);
  return state_->destination;
}

std::optional<std::filesystem::path> LogSink::log_path() const {
  std::lock_guard lk(state_->mu);
  return state_->log_path;
}

bool LogSink::file_open() const {
  std::lock_guard lk(state_->mu);
  return state_->log_file != nullptr;
}

std::uint64_t LogSink::written() const {
  std::lock_guard lk(state_->mu);
  return state_->written;
}

tl::expected<void, LogFileError> set_log_destination(const LogSink& sink, LogDestination destination) {
  auto& s = *sink.state_;
  std::lock_guard lk(s.mu);
  s.log_file.reset();
  s.log_path.reset();
  s.written = 0;
  s.destination = destination;
  if (destination == LogDestination::Off) return {};

  auto path = destination == LogDestination::Session ? s.paths.session() : s.paths.persistent();
  if (!path) return tl::unexpected(path.error());
  const auto failed = [&](engine::EngineError error) { return tl::unexpected(LogFileError(std::move(error), *path)); };
  if (auto made = make_private_dirs(path->parent_path()); !made) return failed(made.error());

  if (destination == LogDestination::Persistent) {
    struct stat st {};
    if (::stat(path->c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kRotateAbove) {
      if (std::rename(path->c_str(), rotated_log_path(*path).c_str()) != 0) {
        return failed(engine::EngineError::io(errno));
      }
    }
  }
  auto file = s.opener(*path);
  if (!file) return failed(file.error());
  s.written = (*file)->size().value_or(0);
  s.log_file = std::move(*file);
  s.log_path = std::move(*path);
  return {};
}

}  // namespace porvale::app::logging

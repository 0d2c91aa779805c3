// Helpers shared by the logging tests: a private temporary folder per test, a logger
// that records events, and an emitter that records "log:line" events.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "logging/event_emitter.hpp"
#include "porvale/engine/log.hpp"

namespace porvale::app::logging::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "porvale-logtest-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class RecordingEmitter final : public EventEmitter {
 public:
  bool emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lk(mu_);
    events_.emplace_back(std::string(event), payload);
    return true;
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    std::lock_guard lk(mu_);
    return events_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

class RecordingLogger final : public engine::Logger {
 public:
  engine::Level max = engine::Level::Trace;
  std::vector<engine::LogEvent> events;
  [[nodiscard]] bool enabled(engine::Level level, std::string_view) const override {
    return static_cast<int>(level) <= static_cast<int>(max);
  }
  void log(engine::LogEvent event) override { events.push_back(std::move(event)); }
};

}  // namespace porvale::app::logging::testing

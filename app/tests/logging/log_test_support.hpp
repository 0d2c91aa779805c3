// Helpers shared by the logging tests: the shared temporary folder and file helpers, a
// logger that records events, and an emitter that records "log:line" events.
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
#include "porvale/testing/local_files.hpp"
#include "porvale/testing/temp_folder.hpp"

namespace porvale::app::logging::testing {

using porvale::testing::read_file;
using porvale::testing::TempFolder;
using porvale::testing::write_file;

// Both methods take the mutex, so events may be emitted on one thread while another reads them.
class RecordingEmitter final : public EventEmitter {
 public:
  bool emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lk(mu_);
    events_.emplace_back(std::string(event), payload);
    return true;
  }
  // Returns a copy made under the lock, so the caller can walk it freely; events emitted later are
  // not in it.
  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    std::lock_guard lk(mu_);
    return events_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

// Holds no lock, so one instance must not be logged to and read from different threads at once.
// log() does not look at max: an event the caller sends without asking enabled() first is kept
// too.
class RecordingLogger final : public engine::Logger {
 public:
  engine::Level max = engine::Level::Trace;
  std::vector<engine::LogEvent> events;
  [[nodiscard]] bool enabled(engine::Level level, std::string_view) const override {
    // A level passes when its number is not above that of max; the target is ignored.
    return static_cast<int>(level) <= static_cast<int>(max);
  }
  void log(engine::LogEvent event) override { events.push_back(std::move(event)); }
};

}  // namespace porvale::app::logging::testing

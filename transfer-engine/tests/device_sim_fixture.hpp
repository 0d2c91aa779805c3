// Test support for the engine's device operations: a SimPort on a ManualClock, a logger
// that keeps every event, a temporary folder, and small helpers for local files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "porvale/engine/device.hpp"
#include "porvale/sim/sim_port.hpp"

namespace porvale::engine::testing {

namespace fs = std::filesystem;

class RecordingLogger final : public Logger {
 public:
  [[nodiscard]] bool enabled(Level, std::string_view) const override { return true; }
  void log(LogEvent event) override {
    std::lock_guard lk(mu_);
    events_.push_back(std::move(event));
  }
  std::vector<LogEvent> events() const {
    std::lock_guard lk(mu_);
    return events_;
  }
  // Messages of the given level, in order.
  std::vector<std::string> messages(Level level) const {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.level == level && e.message) out.push_back(*e.message);
    return out;
  }
  std::size_t count_containing(Level level, std::string_view text) const {
    std::size_t n = 0;
    for (const auto& m : messages(level))
      if (m.find(text) != std::string::npos) ++n;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::vector<LogEvent> events_;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "porvale-engine-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }
inline std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// The name with every scratch token (32 lowercase hex digits after a scratch marker)
// shown as "<token>", so that tests can compare names made with random tokens.
inline std::string masked(const std::string& name) {
  std::string out = name;
  for (const std::string marker : {".pv-incoming-", ".pv-old-", ".pv-part-"}) {
    for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
      const auto start = at + marker.size();
      if (out.size() - start < 32) continue;
      bool hex = true;
      for (std::size_t i = start; i < start + 32; ++i) hex = hex && std::isxdigit(static_cast<unsigned char>(out[i])) &&
                                                             !std::isupper(static_cast<unsigned char>(out[i]));
      if (hex) out.replace(start, 32, "<token>");
    }
  }
  return out;
}
inline std::vector<std::string> masked(std::vector<std::string> names) {
  for (auto& n : names) n = masked(n);
  std::sort(names.begin(), names.end());
  return names;
}

// A name of `bytes` bytes ending in ".bin": `unit` repeated, filled up with "a" where a
// whole number of units does not fit.
inline std::string name_of(std::size_t bytes, const std::string& unit) {
  std::string out;
  while (out.size() + unit.size() + 4 <= bytes) out += unit;
  while (out.size() + 4 < bytes) out += "a";
  return out + ".bin";
}

// Names in a local folder, sorted (shows leftovers of staged files).
inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class SimTest : public ::testing::Test {
 protected:
  SimTest() {
    auto sid = port->add_storage({});
    storage = *sid;
  }

  Env env() const { return Env{port, clock, logger}; }
  Device open() {
    auto d = Device::open(env());
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().display());
    return std::move(*d);
  }
  std::uint32_t add_file(const std::string& name, const std::string& text,
                         std::optional<std::uint32_t> parent = std::nullopt) {
    return *port->add_file(storage, parent, name, sim::text_content(text));
  }
  std::uint32_t add_seeded(const std::string& name, std::uint64_t size, std::uint64_t seed = 7,
                           std::optional<std::uint32_t> parent = std::nullopt) {
    return *port->add_file(storage, parent, name, sim::seeded_content(seed, size));
  }
  std::uint32_t add_folder(const std::string& name, std::optional<std::uint32_t> parent = std::nullopt) {
    return *port->add_folder(storage, parent, name);
  }
  void fault(const nlohmann::json& j) {
    auto ok = port->add_fault(j);
    ASSERT_TRUE(ok.has_value()) << ok.error().display();
  }
  // The text of a device Object, or "<gone>".
  std::string device_text(std::uint32_t handle) const {
    auto c = port->content(handle);
    return c ? text_of(*c) : std::string("<gone>");
  }
  std::vector<std::string> device_names(std::optional<std::uint32_t> parent = std::nullopt) const {
    std::vector<std::string> out;
    for (const auto& o : port->children(storage, parent)) out.push_back(o.name);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<sim::SimPort> port = std::make_shared<sim::SimPort>(clock);
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::uint32_t storage = 0;
  TempDir tmp;
};

}  // namespace porvale::engine::testing

// A simulated device for tests: a SimPort on a ManualClock with one storage, a logger that
// keeps every event, and short ways to fill the storage and read it back. The engine's
// fixtures and the app's command fixtures are built on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "porvale/engine/clock.hpp"
#include "porvale/engine/device.hpp"
#include "porvale/sim/sim_port.hpp"
#include "porvale/testing/keeping_logger.hpp"

namespace porvale::testing {

class SimDevice {
 public:
  SimDevice();

  [[nodiscard]] engine::Env env() const { return engine::Env{port, clock, logger}; }

  std::uint32_t add_file(const std::string& name, const std::string& text,
                         std::optional<std::uint32_t> parent = std::nullopt);
  // A file of `size` bytes of content made from `seed`.
  std::uint32_t add_seeded(const std::string& name, std::uint64_t size, std::uint64_t seed = 7,
                           std::optional<std::uint32_t> parent = std::nullopt);
  std::uint32_t add_folder(const std::string& name, std::optional<std::uint32_t> parent = std::nullopt);
  // Arms a fault on the device; the test fails when the device refuses it.
  void fault(const nlohmann::json& j);

  // The text of a device Object by its handle, or by its path below the storage; "<gone>"
  // when there is none.
  [[nodiscard]] std::string device_text(std::uint32_t handle) const;
  [[nodiscard]] std::string device_text(const std::string& path) const;
  // The names in a device folder (the storage's top when none), sorted.
  [[nodiscard]] std::vector<std::string> device_names(std::optional<std::uint32_t> parent = std::nullopt) const;

  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  std::shared_ptr<sim::SimPort> port = std::make_shared<sim::SimPort>(clock);
  std::shared_ptr<KeepingLogger> logger = std::make_shared<KeepingLogger>();
  std::uint32_t storage = 0;
};

}  // namespace porvale::testing

/*
 * Fills and reads a simulated device through its port. Additions go to the one storage made at
 * construction and return the new handle, which the text lookup takes; names and paths are
 * resolved in that same storage.
 */
#include "porvale/testing/sim_device.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "porvale/sim/content.hpp"
#include "porvale/testing/local_files.hpp"

namespace porvale::testing {

// `storage` is declared after `port`, so the port already exists when this initializer uses it.
SimDevice::SimDevice() : storage(*port->add_storage({})) {}

std::uint32_t SimDevice::add_file(const std::string& name, const std::string& text,
                                  std::optional<std::uint32_t> parent) {
  return *port->add_file(storage, parent, name, sim::text_content(text));
}

std::uint32_t SimDevice::add_seeded(const std::string& name, std::uint64_t size, std::uint64_t seed,
                                    std::optional<std::uint32_t> parent) {
  return *port->add_file(storage, parent, name, sim::seeded_content(seed, size));
}

std::uint32_t SimDevice::add_folder(const std::string& name, std::optional<std::uint32_t> parent) {
  return *port->add_folder(storage, parent, name);
}

void SimDevice::fault(const nlohmann::json& j) {
  auto ok = port->add_fault(j);
  // A fatal assertion returns from this helper only; the calling test is marked failed but runs
  // on.
  ASSERT_TRUE(ok.has_value()) << ok.error().display();
}

std::string SimDevice::device_text(std::uint32_t handle) const {
  auto c = port->content(handle);
  return c ? text_of(*c) : std::string("<gone>");
}

std::string SimDevice::device_text(const std::string& path) const {
  auto info = port->find(storage, path);
  if (!info) return "<gone>";
  // Resolves the path to a handle, then shares the other overload's reading and its "<gone>"
  // answer.
  return device_text(info->handle);
}

std::vector<std::string> SimDevice::device_names(std::optional<std::uint32_t> parent) const {
  std::vector<std::string> out;
  for (const auto& o : port->children(storage, parent)) out.push_back(o.name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace porvale::testing

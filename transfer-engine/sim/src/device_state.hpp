// The simulated device's shared state: storages, the Object tree, plug state, faults and
// the request record, all behind one mutex. Shared by SimPort and its sessions.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "faults.hpp"
#include "porvale/engine/root_folder.hpp"
#include "porvale/sim/sim_port.hpp"

namespace porvale::sim::detail {

struct SimObject {
  mtp::ObjectInfo info;                       // parent 0: top level of its storage
  std::shared_ptr<const Content> content;     // null for folders
  std::optional<std::vector<std::uint8_t>> thumbnail;
};

struct SimStorage {
  mtp::StorageInfo info;
  bool tracks_free = false;  // free space was given (non-zero): uploads use it up
};

// What the faults make of one call.
struct Triggered {
  engine::Duration delay{};
  bool hang = false;
  std::optional<engine::MtpError> error;
  bool unplug = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> disconnect;  // (at byte, fault id)
  std::optional<std::uint64_t> deliver;
  std::uint64_t extra = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> corrupt;  // (from, length)
  std::optional<engine::MtpError> undescribed;
  std::optional<std::pair<std::uint64_t, engine::MtpError>> list_abort;
  std::optional<Fault> upload_fail;
};

// One session's life, shared with its listings.
struct SessionLife {
  std::uint64_t epoch = 0;
  bool closed = false;
};

struct DeviceState {
  explicit DeviceState(std::shared_ptr<engine::Clock> c) : clock(std::move(c)) {}

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::shared_ptr<engine::Clock> clock;

  mtp::DeviceInfo info{"Porvale", "Simulated Phone", "SIM0001", "1.0"};
  engine::DeviceListing listing{0x18D1, 0x4EE1, std::string("Simulated Phone"), std::string("SIM0001"), 0x14200000};
  std::vector<engine::DeviceListing> attached;
  SimCapabilities caps;

  std::vector<SimStorage> storages;
  // Changed only through insert, erase and reparent, which keep `below` in step.
  std::map<std::uint32_t, SimObject> objects;
  // Each parent's children in handle order (0: the top level of every storage), so that a
  // folder's listing costs its own size and not the device's.
  std::map<std::uint32_t, std::set<std::uint32_t>> below;
  std::uint32_t next_handle = 1;
  std::uint32_t next_storage = 1;

  bool is_plugged = true;
  std::uint64_t epoch = 0;        // grows at every unplug: sessions of older epochs are cut
  std::uint64_t release_gen = 0;  // grows at every release of the stalls
  std::size_t stalled = 0;
  std::set<const void*> live_sessions;

  std::map<std::uint64_t, SimPort::PlugListener> plug_listeners;
  std::uint64_t next_listener_id = 1;

  std::vector<Fault> faults;
  std::uint64_t next_fault_id = 1;
  bool recording = true;
  std::vector<std::string> requests;

  // Everything below: the caller holds `mu`.
  [[nodiscard]] bool connected(std::uint64_t session_epoch) const { return is_plugged && epoch == session_epoch; }
  void cut();
  // Tells the plug listeners of the state now in force.
  void tell_plug_listeners() const;

  SimStorage* storage(std::uint32_t id);
  SimObject* object(std::uint32_t handle);
  // The Objects whose parent is `parent` (0: top level), in handle order.
  [[nodiscard]] std::vector<std::uint32_t> children(std::uint32_t storage_id, std::uint32_t parent) const;
  [[nodiscard]] std::optional<std::uint32_t> resolve(const std::string& path) const;
  [[nodiscard]] std::optional<std::uint32_t> resolve(std::uint32_t storage_id, std::string_view path) const;
  // True when `handle` is `ancestor` or lies below it.
  [[nodiscard]] bool is_within(std::uint32_t handle, std::uint32_t ancestor) const;
  // The Object and every Object below it (each once, even when the device reports a cycle).
  [[nodiscard]] std::vector<std::uint32_t> subtree(std::uint32_t handle) const;

  engine::Result<std::uint32_t> insert(std::uint32_t storage_id, std::uint32_t parent, const std::string& name,
                                       std::uint16_t format, std::uint64_t size,
                                       std::shared_ptr<const Content> content);
  void erase(std::uint32_t handle);
  // Gives the Object `parent` (0: the top level) as its parent.
  void reparent(std::uint32_t handle, std::uint32_t parent);

  engine::Status add_fault(const nlohmann::json& j);
  Triggered trigger(std::string_view op, std::optional<std::uint32_t> handle);
  void spend(std::uint64_t fault_id);
};

// A storage's top level is 0 here, however it was named.
inline std::uint32_t parent_key(std::optional<std::uint32_t> parent) {
  return static_cast<std::uint32_t>(engine::parent_number(parent));
}

}  // namespace porvale::sim::detail

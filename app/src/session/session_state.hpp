// The device session's managed values, registered at start in this order and handed by
// shared reference to every command and task that names them: the session slot, the
// ejected flag and the count of connects in flight.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "frame/managed_state.hpp"
#include "porvale/engine/device.hpp"

namespace porvale::app::session {

// The one open MTP session and the epoch it was opened under. The lock is held only to
// copy a handle, take the Device out or store one, never across device traffic.
struct SessionSlot {
  std::mutex mu;
  std::optional<engine::Device> device;
  std::uint64_t epoch = 0;
  // The number of the latest connect call that stored its Device (AppHandle::number_call).
  // Kept after that session ends: a connect asked for before it stores nothing, and an
  // eject asked for before it leaves the slot alone.
  std::uint64_t asked = 0;
  // Sessions of this program whose CloseSession has not returned yet: while one is, the
  // USB interface may still be claimed by this very process. Shared with the closing
  // threads, which may outlive the slot.
  std::shared_ptr<std::atomic<std::size_t>> closing = std::make_shared<std::atomic<std::size_t>>(0);
};

// Set by "eject_device"; while set the start-up probe stays idle. `last_asked` is the
// call number of the latest eject asked for that has run (raised under the slot's lock,
// also by an eject that left a later connect's session alone): a connect asked for before
// it, queued or opening, can tell that the user ejected since.
struct EjectedFlag {
  std::atomic<bool> value{false};
  std::atomic<std::uint64_t> last_asked{0};
  // Whether an eject asked for after the call numbered `asked` has run.
  [[nodiscard]] bool ejected_since(std::uint64_t asked) const { return last_asked.load() > asked; }
};

// Connects in flight; while above zero the probe stays idle.
struct Connecting {
  std::atomic<std::uint64_t> count{0};
};

// Argument keys under which commands receive the session's managed values.
inline constexpr const char* kStateKey = "state";
inline constexpr const char* kEjectedKey = "ejected";
inline constexpr const char* kConnectingKey = "connecting";

}  // namespace porvale::app::session

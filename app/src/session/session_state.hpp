// The device session's managed values, registered at start in this order and handed by
// shared reference to every command and task that names them: the session slot, the
// ejected flag and the count of connects in flight.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "frame/managed_state.hpp"
#include "porvale/engine/clock.hpp"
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

// Connects in flight; while there is one the probe stays idle.
struct Connecting {
  // The call number of the latest connect that began to open the Device, raised under the
  // slot's lock and kept after it ends: a connect asked for before it yields to it.
  std::uint64_t latest_begun = 0;
  // Whether a connect asked for before the call numbered `asked` is still in flight: while
  // one is, a USB interface held for this connect may be held by this very program.
  [[nodiscard]] bool earlier_in_flight(std::uint64_t asked) const {
    std::lock_guard lk(mu);
    return earlier_locked(asked);
  }
  // Waits on `clock` until no connect asked for before `asked` is in flight, at most `limit`.
  void wait_for_earlier(std::uint64_t asked, engine::Clock& clock, engine::Duration limit) const {
    std::unique_lock lk(mu);
    clock.wait_until(lk, left, clock.now() + limit, [&] { return !earlier_locked(asked); });
  }
  // How many connects are in flight.
  [[nodiscard]] std::size_t count() const {
    std::lock_guard lk(mu);
    return in_flight.size();
  }
  void enter(std::uint64_t asked) {
    std::lock_guard lk(mu);
    in_flight.insert(asked);
  }
  void leave(std::uint64_t asked) {
    {
      std::lock_guard lk(mu);
      if (auto it = in_flight.find(asked); it != in_flight.end()) in_flight.erase(it);
    }
    left.notify_all();
  }

 private:
  [[nodiscard]] bool earlier_locked(std::uint64_t asked) const {
    return !in_flight.empty() && *in_flight.begin() < asked;
  }
  mutable std::mutex mu;
  mutable std::condition_variable_any left;
  std::multiset<std::uint64_t> in_flight;
};

// Argument keys under which commands receive the session's managed values.
inline constexpr const char* kStateKey = "state";
inline constexpr const char* kEjectedKey = "ejected";
inline constexpr const char* kConnectingKey = "connecting";

}  // namespace porvale::app::session

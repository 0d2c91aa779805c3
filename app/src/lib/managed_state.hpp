// The values the program keeps for its whole run, registered with the application at
// start in a fixed order and handed by shared reference to every command and task that
// names them: the session slot, the ejected flag, the count of connects in flight, the
// running transfers' tokens, the session epoch, and the three logging values.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "porvale/engine/device.hpp"

namespace porvale::app {

// The one open MTP session. The lock is held only to copy a handle, take the Device out
// or store one, never across device traffic.
struct SessionSlot {
  std::mutex mu;
  std::optional<engine::Device> device;
};

// Set by "eject_device"; while set the start-up probe stays idle.
struct EjectedFlag {
  std::atomic<bool> value{false};
};

// Connects in flight; while above zero the probe stays idle.
struct Connecting {
  std::atomic<std::uint64_t> count{0};
};

// Raised by one on every successful connect, so work started under an older session
// can tell it has been replaced.
struct SessionEpoch {
  std::atomic<std::uint64_t> value{0};
};

// Argument keys under which commands receive the managed values.
inline constexpr const char* kStateKey = "state";
inline constexpr const char* kEjectedKey = "ejected";
inline constexpr const char* kConnectingKey = "connecting";
inline constexpr const char* kActiveKey = "active";
inline constexpr const char* kEpochKey = "epoch";
inline constexpr const char* kSinkKey = "sink";

}  // namespace porvale::app

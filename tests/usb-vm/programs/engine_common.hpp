// What the engine programs of the guest share: the engine's environment on LibmtpPort,
// looking an entry up by name, and a watcher that acts once a transfer has moved a given
// number of bytes (to unplug the device or stop the responder in the middle of it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "porvale/engine/device.hpp"
#include "porvale/engine/progress.hpp"

namespace usbvm {

// The engine on the real MTP library (wrapped by `wrap` when given).
porvale::engine::Env libmtp_env(std::shared_ptr<porvale::mtp::Port> wrap = nullptr);

// The entry of that name in the folder (nullopt = top level); nullopt when absent or the
// listing fails.
std::optional<porvale::engine::FileEntry> find_entry(const porvale::engine::Device& device, std::uint64_t storage_id,
                                                     std::optional<std::uint64_t> parent, const std::string& name);

// Receives a transfer's progress and calls `act` once when at least `threshold` bytes
// have moved. The sender goes to the transfer; join() waits for the channel to close.
class ProgressTrigger {
 public:
  ProgressTrigger(std::uint64_t threshold, std::function<void()> act);
  ~ProgressTrigger();
  [[nodiscard]] porvale::engine::ProgressSender sender();
  void join();
  [[nodiscard]] bool fired() const { return fired_; }

 private:
  std::optional<porvale::engine::Sender<porvale::engine::TransferProgress>> sender_;
  std::thread thread_;
  std::atomic<bool> fired_{false};
};

// Detaches the gadget from its USB controller: the device leaves the bus at once.
bool unbind_udc();
// Kills the responder started by gadget-up.sh (its pid in /run/umtprd.pid).
bool kill_responder();

}  // namespace usbvm

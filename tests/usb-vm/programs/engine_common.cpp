/*
 * Gives the guest programs their engine setup, a lookup by name and two ways to break a transfer:
 * detaching the gadget or killing the responder. A ProgressTrigger runs such an action on its own
 * thread once enough bytes are reported, while the transfer goes on in the caller's.
 */
#include "engine_common.hpp"

#include <csignal>
#include <fstream>

#include "porvale/mtp/libmtp_port.hpp"

namespace usbvm {

namespace engine = porvale::engine;

engine::Env libmtp_env(std::shared_ptr<porvale::mtp::Port> wrap) {
  engine::Env env;
  env.port = wrap ? std::move(wrap) : std::make_shared<porvale::mtp::LibmtpPort>();
  return env;
}

std::optional<engine::FileEntry> find_entry(const engine::Device& device, std::uint64_t storage_id,
                                            std::optional<std::uint64_t> parent, const std::string& name) {
  auto walk = device.walk_counted(storage_id, parent);
  if (!walk) return std::nullopt;
  for (const auto& e : walk->entries) {
    if (e.name == name) return e;
  }
  return std::nullopt;
}

ProgressTrigger::ProgressTrigger(std::uint64_t threshold, std::function<void()> act) {
  auto [tx, rx] = engine::make_channel<engine::TransferProgress>();
  sender_ = std::move(tx);
  thread_ = std::thread([this, threshold, act = std::move(act), rx = std::move(rx)]() mutable {
    // Keeps receiving after the action has run, until the channel closes; fired_ stops a second
    // run.
    while (auto p = rx.recv()) {
      if (!fired_ && p->bytes_transferred >= threshold) {
        fired_ = true;
        act();
      }
    }
  });
}

ProgressTrigger::~ProgressTrigger() { join(); }

engine::ProgressSender ProgressTrigger::sender() { return sender_; }

void ProgressTrigger::join() {
  // The trigger's own sender must go first: while it exists the channel stays open and the join
  // would not return.
  sender_.reset();
  if (thread_.joinable()) thread_.join();
}

bool unbind_udc() {
  std::ofstream udc("/sys/kernel/config/usb_gadget/g1/UDC");
  udc << "\n";
  return static_cast<bool>(udc.flush());
}

bool kill_responder() {
  std::ifstream in("/run/umtprd.pid");
  pid_t pid = 0;
  // Zero and negative pids are refused because kill() would signal whole process groups.
  if (!(in >> pid) || pid <= 0) return false;
  return ::kill(pid, SIGKILL) == 0;
}

}  // namespace usbvm

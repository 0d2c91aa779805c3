#include "session/device_watch.hpp"

namespace porvale::app::session {

void install_device_watch(frame::Application& app, StartDeviceWatch start) {
  app.manage(std::make_shared<DeviceWatch>(DeviceWatch{std::move(start)}), "DeviceWatch");
}

void DeviceChangeQueue::push(DeviceChange change) {
  {
    std::lock_guard lk(mu_);
    if (ended_) return;
    changes_.push_back(std::move(change));
  }
  cv_.notify_all();
}

void DeviceChangeQueue::end() {
  {
    std::lock_guard lk(mu_);
    ended_ = true;
  }
  cv_.notify_all();
}

std::optional<DeviceChange> DeviceChangeQueue::next(std::stop_token stop) {
  std::unique_lock lk(mu_);
  cv_.wait(lk, stop, [&] { return !changes_.empty() || ended_; });
  if (stop.stop_requested() || changes_.empty()) return std::nullopt;
  DeviceChange change = std::move(changes_.front());
  changes_.pop_front();
  return change;
}

}  // namespace porvale::app::session

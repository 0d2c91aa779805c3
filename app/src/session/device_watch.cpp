/*
 * Turns a library's callbacks into a stream that a task can block on. The callback pushes changes
 * into a mutex-guarded queue, and the reader takes them out one at a time from its own thread.
 * Callback and stream share ownership of that queue, and the stream is handed out only after its
 * source has started.
 */
#include "session/device_watch.hpp"

namespace porvale::app::session {

void install_device_watch(frame::Application& app, StartDeviceWatch start) {
  app.manage(std::make_shared<DeviceWatch>(DeviceWatch{std::move(start)}));
}

void DeviceChangeQueue::push(DeviceChange change) {
  {
    std::lock_guard lk(mu_);
    if (ended_) return;
    changes_.push_back(std::move(change));
  }
  // Notified after the unlock, so a woken reader does not run straight into a held mutex.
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
  // A requested stop wins over queued changes, but an ended queue is drained first: with two
  // changes left after end(), two calls return them and the third answers nullopt.
  if (stop.stop_requested() || changes_.empty()) return std::nullopt;
  DeviceChange change = std::move(changes_.front());
  changes_.pop_front();
  return change;
}

namespace {

class HotplugDeviceEvents final : public DeviceEvents {
 public:
  explicit HotplugDeviceEvents(std::unique_ptr<mtp::HotplugWatch> source) : source_(std::move(source)) {}

  mtp::MtpStatus start() {
    return source_->start([queue = queue_](const mtp::HotplugEvent& event) {
      if (event.already_attached) return;
      queue->push({event.kind == mtp::HotplugEvent::Kind::Arrived ? DeviceChange::Kind::Arrived
                                                                   : DeviceChange::Kind::Left,
                   event.device});
    });
  }
  std::optional<DeviceChange> next(std::stop_token stop) override { return queue_->next(stop); }

 private:
  std::shared_ptr<DeviceChangeQueue> queue_ = std::make_shared<DeviceChangeQueue>();
  std::unique_ptr<mtp::HotplugWatch> source_;  // destroyed first: its callbacks end before the queue goes
};

}  // namespace

StartDeviceWatch hotplug_device_watch(std::function<std::unique_ptr<mtp::HotplugWatch>()> make) {
  return [make = std::move(make)]() -> mtp::MtpResult<std::unique_ptr<DeviceEvents>> {
    auto events = std::make_unique<HotplugDeviceEvents>(make());
    // On failure `events` is destroyed on return, and the source with it; the caller gets only the
    // error.
    if (auto started = events->start(); !started) return tl::unexpected(started.error());
    return std::unique_ptr<DeviceEvents>(std::move(events));
  };
}

}  // namespace porvale::app::session

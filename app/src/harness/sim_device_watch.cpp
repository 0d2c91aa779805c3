#include "harness/sim_device_watch.hpp"

namespace porvale::app::harness {
namespace {

// Listens from the moment the watch is made, so a change between the program's start and
// the hotplug task's first read is not lost.
class SimDeviceEvents final : public session::DeviceEvents {
 public:
  explicit SimDeviceEvents(std::shared_ptr<sim::SimPort> port)
      : port_(std::move(port)), queue_(std::make_shared<session::DeviceChangeQueue>()) {
    // The listener runs under the port's lock: it only queues.
    listener_ = port_->add_plug_listener([queue = queue_](bool plugged, const std::vector<engine::DeviceListing>& devices) {
      for (const auto& device : devices)
        queue->push({plugged ? session::DeviceChange::Kind::Arrived : session::DeviceChange::Kind::Left, device});
    });
  }
  ~SimDeviceEvents() override { port_->remove_plug_listener(listener_); }
  SimDeviceEvents(const SimDeviceEvents&) = delete;
  SimDeviceEvents& operator=(const SimDeviceEvents&) = delete;

  std::optional<session::DeviceChange> next(std::stop_token stop) override { return queue_->next(stop); }

 private:
  std::shared_ptr<sim::SimPort> port_;
  std::shared_ptr<session::DeviceChangeQueue> queue_;
  std::uint64_t listener_ = 0;
};

}  // namespace

session::StartDeviceWatch sim_device_watch(std::shared_ptr<sim::SimPort> port) {
  // One stream, handed to the first start; a watch started again has nothing to read.
  auto events = std::make_shared<std::unique_ptr<session::DeviceEvents>>(std::make_unique<SimDeviceEvents>(std::move(port)));
  return [events]() -> mtp::MtpResult<std::unique_ptr<session::DeviceEvents>> {
    if (!*events) return mtp::mtp_fail(engine::MtpErrorKind::Busy);
    return std::move(*events);
  };
}

}  // namespace porvale::app::harness

// "connect_device" and "eject_device": the start and the user's own end of the one
// device session. Neither passes its result through `wire`: their failures never
// announce a lost device. A connect that meets a held interface says so once with
// "device:taken" while it keeps trying.
#include <fmt/format.h>

#include "frame/events.hpp"
#include "session/commands.hpp"
#include "session/session.hpp"
#include "porvale/engine/log.hpp"

namespace porvale::app::session {
namespace {

// One unit of `Connecting` for as long as a connect runs, released on every way out.
class ConnectingGuard {
 public:
  explicit ConnectingGuard(std::shared_ptr<Connecting> connecting) : connecting_(std::move(connecting)) {
    connecting_->count.fetch_add(1);
  }
  ~ConnectingGuard() { connecting_->count.fetch_sub(1); }
  ConnectingGuard(const ConnectingGuard&) = delete;
  ConnectingGuard& operator=(const ConnectingGuard&) = delete;

 private:
  std::shared_ptr<Connecting> connecting_;
};

// The reply of "connect_device": what the device says it is, and whether it can move
// Objects between its own folders.
struct ConnectedDevice {
  std::string manufacturer;
  std::string model;
  std::string serial_number;
  std::string device_version;
  bool can_move = false;
};

shell::Json to_json(const ConnectedDevice& d) {
  shell::Json j = shell::Json::object();
  j["manufacturer"] = d.manufacturer;
  j["model"] = d.model;
  j["serial_number"] = d.serial_number;
  j["device_version"] = d.device_version;
  j["can_move"] = d.can_move;
  return j;
}

}  // namespace

shell::CommandResult connect_device(const frame::AppHandle& app, Slot state, std::shared_ptr<EjectedFlag> ejected,
                             std::shared_ptr<frame::SessionEpoch> epoch, std::shared_ptr<Connecting> connecting) {
  ejected->value.store(false);
  ConnectingGuard guard(std::move(connecting));
  engine::Logger& logger = app.env().log();

  // The old session is closed before the open, so a failed connect leaves none at all.
  if (auto old = take_device(*state)) close_session(std::move(*old));

  // While another program holds the interface the open keeps trying for up to 20 s; the
  // page hears it at the first such failure, so it can say what it is waiting for.
  bool taken_told = false;
  auto opened = engine::Device::open_with_retry(app.env(), [&](const engine::EngineError& error) {
    if (taken_told || !error.is_interface_taken()) return;
    taken_told = true;
    engine::log(logger, engine::Level::Warn, kSessionTarget,
                "another app holds the Device's USB interface; the connect waits for it");
    frame::events::emit(app, frame::events::kDeviceTaken, nullptr);
  });
  if (!opened) {
    std::string text = open_failure_text(opened.error());
    engine::log(logger, engine::Level::Warn, kSessionTarget, fmt::format("could not claim the Device: {}", text));
    return tl::unexpected(std::move(text));
  }
  engine::Device device = std::move(*opened);

  const mtp::DeviceInfo& info = device.device_info();
  const ConnectedDevice reply{info.manufacturer, info.model, info.serial_number, info.device_version,
                              device.supports_move()};
  engine::log(logger, engine::Level::Info, kSessionTarget,
              fmt::format("connected to {} {}", reply.manufacturer, reply.model));
  engine::log(logger, engine::Level::Info, kSessionTarget, "Device capabilities",
              {{"partial_download", device.supports_partial_download()},
               {"rename", device.supports_rename()},
               {"move_object", device.supports_move()}});

  // The epoch is raised before the new session becomes visible in the slot.
  epoch->value.fetch_add(1);
  std::optional<engine::Device> displaced;
  {
    std::lock_guard lk(state->mu);
    // A concurrent connect stored its Device after we emptied the slot: that one is
    // dropped without CloseSession (after the lock is released).
    displaced = std::move(state->device);
    state->device.emplace(std::move(device));
  }
  displaced.reset();
  return to_json(reply);
}

shell::CommandResult eject_device(const frame::AppHandle&, Slot state, std::shared_ptr<EjectedFlag> ejected) {
  ejected->value.store(true);
  if (auto device = take_device(*state)) close_session(std::move(*device));
  return shell::Json(nullptr);
}

}  // namespace porvale::app::session

#include "session/session.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "frame/events.hpp"
#include "porvale/engine/log.hpp"
#include "porvale/engine/progress.hpp"

namespace porvale::app::session {

tl::expected<SessionHandle, std::string> current_device(SessionSlot& slot) {
  std::lock_guard lk(slot.mu);
  if (!slot.device) return tl::unexpected(std::string(kNoDeviceConnected));
  return SessionHandle{slot.device->clone_handle(), slot.epoch};
}

std::string open_failure_text(const engine::EngineError& error) {
  std::string text = error.display();
  if (error.is_mtp(engine::MtpErrorKind::PermissionDenied)) text = fmt::format("{}. {}", text, kUsbAccessHint);
  return text;
}

std::optional<engine::Device> take_device(SessionSlot& slot) {
  std::lock_guard lk(slot.mu);
  std::optional<engine::Device> taken = std::move(slot.device);
  slot.device.reset();
  return taken;
}

namespace {

// What the closing thread hands back to the waiting caller.
struct CloseState {
  std::mutex mu;
  std::condition_variable_any cv;
  std::optional<engine::Status> result;
};

}  // namespace

void close_session(SessionSlot& slot, engine::Device device) {
  // The environment is copied: the handle goes to the closing thread.
  const engine::Env env = device.env();
  engine::Logger& logger = env.log();
  const std::uint64_t handles = device.handles_outstanding();
  const std::uint64_t outstanding = handles > 0 ? handles - 1 : 0;
  if (outstanding > 0) {
    engine::log(logger, engine::Level::Warn, kSessionTarget,
                "closing the session while commands still hold the Device; the USB interface stays claimed until "
                "they finish, and reconnects until then will report it as held by another process",
                {{"outstanding", outstanding}});
  }

  // Requests still waiting for the device are answered now; the one it is serving, if
  // any, goes on, and CloseSession follows it.
  device.core().end();
  // CloseSession runs on a thread of its own that owns the handle, so a device that never
  // answers keeps only that thread; the caller stops waiting at the limit.
  std::shared_ptr<engine::Clock> clock = env.clock ? env.clock : engine::system_clock();
  auto st = std::make_shared<CloseState>();
  slot.closing->fetch_add(1);
  std::thread([st, closing = slot.closing, device = std::move(device)]() mutable {
    engine::Status closed = engine::Device::close(std::move(device));
    closing->fetch_sub(1);
    {
      std::lock_guard lk(st->mu);
      st->result.emplace(std::move(closed));
    }
    st->cv.notify_all();
  }).detach();

  std::optional<engine::Status> result;
  {
    std::unique_lock lk(st->mu);
    clock->wait_until(lk, st->cv, clock->now() + kCloseSessionLimit, [&] { return st->result.has_value(); });
    result = std::move(st->result);
  }
  if (!result) {
    engine::log(logger, engine::Level::Warn, kSessionTarget,
                fmt::format("the Device did not answer CloseSession within {}; no longer waiting for it: the "
                            "USB interface stays claimed until the close ends or the program exits",
                            engine::format_duration(kCloseSessionLimit)));
  } else if (!*result) {
    engine::log(logger, engine::Level::Warn, kSessionTarget,
                fmt::format("the Device refused CloseSession: {}", result->error().display()));
  }
}

namespace {

// Takes the Device out only while it is still the session of `epoch`.
std::optional<engine::Device> take_session(SessionSlot& slot, std::uint64_t epoch) {
  std::lock_guard lk(slot.mu);
  if (!slot.device || slot.epoch != epoch) return std::nullopt;
  std::optional<engine::Device> taken = std::move(slot.device);
  slot.device.reset();
  return taken;
}

}  // namespace

std::string wire_failure(const frame::AppHandle& app, SessionSlot& slot, std::uint64_t epoch,
                         const engine::EngineError& error) {
  std::string text = error.plain();
  const engine::MtpError* mtp = error.mtp_error();
  if (!mtp || !engine::is_transport_failure(mtp->kind)) return text;

  engine::Logger& logger = app.env().log();
  // Closing and emitting happen after the lock is released.
  auto taken = take_session(slot, epoch);
  if (!taken) {
    // Its session already ended (a failure before this one, an eject, a reconnect): the
    // session now open, if any, is not this command's to end.
    engine::log(logger, engine::Level::Debug, kSessionTarget, "transport failure of a session that has ended",
                {{"detail", text}});
    return text;
  }
  engine::log(logger, engine::Level::Warn, kSessionTarget, "transport failure, treating the session as dead",
              {{"detail", text}});
  close_session(slot, std::move(*taken));
  // The failure's own words go with the event, so the page can show why the session
  // ended, and the session's epoch, so it can tell which session that was.
  shell::Json payload = shell::Json::object();
  payload["reason"] = text;
  payload["epoch"] = epoch;
  frame::events::emit(app, frame::events::kDeviceDisconnected, payload);
  if (error.is_interface_taken()) {
    engine::log(logger, engine::Level::Warn, kSessionTarget, "another app holds the Device's USB interface");
    frame::events::emit(app, frame::events::kDeviceTaken, nullptr);
  }
  return text;
}

}  // namespace porvale::app::session

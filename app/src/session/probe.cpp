#include "session/probe.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "frame/events.hpp"
#include "session/commands.hpp"
#include "session/session_state.hpp"
#include "session/session.hpp"

namespace porvale::app::session {
namespace {

// What the probe remembers from one cycle to the next.
struct ProbeState {
  std::optional<std::string> last_error;  // the text of the last failed trial that was logged
  bool unreachable_announced = false;     // since the last successful trial
};

// Whether this cycle stays idle: the user ejected, a session is open, or a connect runs.
bool stays_idle(const frame::AppHandle& app) {
  if (auto ejected = app.state<EjectedFlag>(); ejected && ejected->value.load()) return true;
  if (auto slot = app.state<SessionSlot>()) {
    std::lock_guard lk(slot->mu);
    if (slot->device) return true;
  }
  if (auto connecting = app.state<Connecting>(); connecting && connecting->count() > 0) return true;
  return false;
}

// A device that answers the trial with a reason of its own (it shares no MTP interface, another
// program holds it, this user may not open it) is no unresponsive device: the connect's
// failure tells the user what to do, and "not responding" beside it would contradict that.
bool answered_with_reason(const engine::EngineError& error) {
  if (error.is_interface_taken()) return true;
  const engine::MtpError* mtp = error.mtp_error();
  if (!mtp) return false;
  switch (mtp->kind) {
    case engine::MtpErrorKind::NoMtpInterface:
    case engine::MtpErrorKind::HeldExclusively:
    case engine::MtpErrorKind::PermissionDenied:
    case engine::MtpErrorKind::AccessDenied:
      return true;
    default:
      return false;
  }
}

bool nothing_attached(const engine::EngineError& error) {
  return error.is<engine::EngineError::NoDevice>() || error.is_mtp(engine::MtpErrorKind::NoDeviceFound);
}

void probe_once(const frame::AppHandle& app, ProbeState& state) {
  if (stays_idle(app)) return;
  engine::Logger& logger = app.env().log();
  auto trial = engine::Device::open_once(app.env());
  if (trial) {
    engine::log(logger, engine::Level::Info, kSessionTarget, "Device answered the probe; announcing it");
    // Closed before the announcement, so the USB interface is free for "connect_device".
    SessionSlot unused;
    auto slot = app.state<SessionSlot>();
    close_session(slot ? *slot : unused, std::move(*trial));
    state.last_error.reset();
    state.unreachable_announced = false;
    // An eject or a connect that came while the trial ran holds over its announcement.
    if (stays_idle(app)) return;
    frame::events::emit(app, frame::events::kDeviceConnected, nullptr);
    return;
  }
  std::string text = open_failure_text(trial.error());
  if (state.last_error != text) {
    // With nothing attached there is nothing to answer: the usual state, not a warning.
    if (nothing_attached(trial.error())) {
      engine::log(logger, engine::Level::Debug, kSessionTarget, "no Device is attached");
    } else {
      engine::log(logger, engine::Level::Warn, kSessionTarget,
                  fmt::format("the Device is not answering the probe: {}", text));
    }
    state.last_error = std::move(text);
  }
  if (answered_with_reason(trial.error())) return;
  auto listed = engine::Device::list_devices(app.env());
  if (listed && !listed->empty() && !state.unreachable_announced) {
    state.unreachable_announced = true;
    frame::events::emit(app, frame::events::kDeviceUnreachable, nullptr);
  }
}

}  // namespace

ProbeSleep clock_sleep(std::shared_ptr<engine::Clock> clock) {
  return [clock = std::move(clock)](engine::Duration d, std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
    const engine::TimePoint deadline = clock->now() + d;
    // Notifies under the waiter's mutex, so a stop cannot slip in between the waiter's
    // check and its sleep.
    std::stop_callback wake(stop, [&] {
      std::lock_guard lk(mu);
      cv.notify_all();
    });
    std::unique_lock lk(mu);
    const bool stopped = clock->wait_until(lk, cv, deadline, [&] { return stop.stop_requested(); });
    return !stopped;
  };
}

void run_device_probe(const frame::AppHandle& app, const ProbeSleep& sleep, std::stop_token stop) {
  ProbeState state;
  while (sleep(kProbePeriod, stop)) probe_once(app, state);
}

void device_probe_task(frame::AppHandle app, std::stop_token stop) {
  run_device_probe(app, clock_sleep(app.env().clock), stop);
}

}  // namespace porvale::app::session

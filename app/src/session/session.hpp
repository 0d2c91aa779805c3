// The one open device session and the steps every device command runs around it:
// `current_device` gives the command a handle of its own on the open session,
// `close_session` ends a session within a time limit, and `wire` turns an engine
// result into the page's answer, dropping the session when the USB link is gone.
//
// The slot's lock is held only to copy a handle, take the Device out or store one;
// never across device traffic, a close or an event.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "session/session_state.hpp"
#include "porvale/engine/clock.hpp"
#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"
#include "frame/application.hpp"
#include "logging/log_targets.hpp"

namespace porvale::app::session {

inline constexpr std::string_view kNoDeviceConnected = "No device connected";
// Why a connect waits for, or could not get, a USB interface this program itself may
// still hold: a session it ended has not finished closing.
inline constexpr std::string_view kPreviousStillClosing = "The previous connection to the Device is still closing";
// The answer of a connect that an eject overtook: what it opened is closed again.
inline constexpr std::string_view kEjectedWhileConnecting = "The Device was ejected before the connection opened";
// The answer of a connect asked for before another connect whose session now stands: it
// leaves that session alone, and what it opened itself is closed again.
inline constexpr std::string_view kReplacedByLaterConnect = "A newer connection to the Device replaced this one";
// The log target of the device session and browsing.
inline constexpr std::string_view kSessionTarget = logging::kAppTarget;
// How long CloseSession may take before the handle is dropped regardless.
inline constexpr engine::Duration kCloseSessionLimit = std::chrono::seconds(3);

// What a user reads when this user may not open the Device's USB connection: how to get
// access on Debian.
inline constexpr std::string_view kUsbAccessHint =
    "On Debian, the user logged in at the computer gets access to a Device that libmtp's udev "
    "rules recognise; for a Device libmtp does not list, the rules need mtp-probe (package "
    "libmtp-runtime): install it, then unplug the Device and plug it back in.";

// The text of a failed open: the engine's display text, followed by kUsbAccessHint when
// the USB connection may not be opened by this user.
[[nodiscard]] std::string open_failure_text(const engine::EngineError& error);

// A command's own handle on the open session, and the epoch of that session: what the
// command's failures are judged against once the session may have been replaced.
struct SessionHandle {
  engine::Device device;
  std::uint64_t epoch = 0;
};

// A handle of the open session (same MTP session, a fresh Cancel), or "No device connected".
[[nodiscard]] tl::expected<SessionHandle, std::string> current_device(SessionSlot& slot);

// Takes the stored Device out of the slot (the slot is empty afterwards).
[[nodiscard]] std::optional<engine::Device> take_device(SessionSlot& slot);

// Ends the session (its requests still waiting for the device fail at once), then sends
// CloseSession on the handle and waits for it at most kCloseSessionLimit on the handle's
// clock. Never fails; refusals and silence are only logged. The caller's handle is
// consumed in every outcome. Counted in the slot's `closing` until CloseSession returns.
void close_session(SessionSlot& slot, engine::Device device);

// The failure half of `wire`: the page's text for `error`, met by a command of the
// session opened under `epoch`. On a transport failure of the session still in the slot
// it also empties the slot, closes that session and emits "device:disconnected" with
// {"reason": that text, "epoch": epoch} (and "device:taken" when another program holds
// the USB interface). A failure of a session that has already ended changes nothing.
[[nodiscard]] std::string wire_failure(const frame::AppHandle& app, SessionSlot& slot, std::uint64_t epoch,
                                       const engine::EngineError& error);

// The command's answer for an engine result: its value, or the plain text of its error
// after the transport-failure rule above.
template <class T>
tl::expected<T, std::string> wire(const frame::AppHandle& app, SessionSlot& slot, std::uint64_t epoch,
                                  engine::Result<T> result) {
  if (result) return std::move(*result);
  return tl::unexpected(wire_failure(app, slot, epoch, result.error()));
}

inline tl::expected<void, std::string> wire(const frame::AppHandle& app, SessionSlot& slot, std::uint64_t epoch,
                                            engine::Status result) {
  if (result) return {};
  return tl::unexpected(wire_failure(app, slot, epoch, result.error()));
}

// Runs `work` on the command's handle and lets go of the handle before returning, so a
// failure handed to `wire` afterwards closes the session without this command still
// holding it.
template <class F>
auto run_on(engine::Device device, F&& work) {
  std::optional<engine::Device> handle(std::move(device));
  auto result = std::forward<F>(work)(std::as_const(*handle));
  handle.reset();
  return result;
}

}  // namespace porvale::app::session

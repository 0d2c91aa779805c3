// "connect_device" and "eject_device": the start and the user's own end of the one
// device session. Neither passes its result through `wire`: their failures never
// announce a lost device. A connect that meets an interface held by another program says
// so once with "device:taken" while it keeps trying. What stands is what the last call
// asked for: an eject holds over every connect asked for before it, whether it was opening
// or still waiting for a worker, and a connect over every connect asked for before it that
// has not stored its session by the time this one begins to open. Such a connect stops
// trying and answers that it was ejected or replaced, closing what it opened, or opening
// nothing at all: on a Device that one session claims at a time, the later connect can
// open only once the earlier one lets go.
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
  ConnectingGuard(std::shared_ptr<Connecting> connecting, std::uint64_t asked)
      : connecting_(std::move(connecting)), asked_(asked) {
    connecting_->enter(asked_);
  }
  ~ConnectingGuard() { connecting_->leave(asked_); }
  ConnectingGuard(const ConnectingGuard&) = delete;
  ConnectingGuard& operator=(const ConnectingGuard&) = delete;

 private:
  std::shared_ptr<Connecting> connecting_;
  std::uint64_t asked_;
};

// The reply of "connect_device": what the device says it is, whether it can move
// Objects between its own folders, and the epoch of the session, which every event of
// that session carries.
struct ConnectedDevice {
  std::string manufacturer;
  std::string model;
  std::string serial_number;
  std::string device_version;
  bool can_move = false;
  std::uint64_t epoch = 0;
};

shell::Json to_json(const ConnectedDevice& d) {
  shell::Json j = shell::Json::object();
  j["manufacturer"] = d.manufacturer;
  j["model"] = d.model;
  j["serial_number"] = d.serial_number;
  j["device_version"] = d.device_version;
  j["can_move"] = d.can_move;
  j["epoch"] = d.epoch;
  return j;
}

// A call asked for after a connect has decided the slot: the connect's answer, and the log's
// line when it closes what it opened.
struct Overtaken {
  std::string_view answer;
  std::string_view closing_line;
};

// Why a connect must leave the slot as it is. Read under the slot's lock.
std::optional<Overtaken> overtaken_by(const SessionSlot& slot, const EjectedFlag& ejected,
                                      const Connecting& connecting, std::uint64_t asked) {
  if (ejected.ejected_since(asked))
    return Overtaken{kEjectedWhileConnecting, "the Device was ejected while the connect opened it; closing it"};
  if (slot.asked > asked)
    return Overtaken{kReplacedByLaterConnect, "a later connect's session stands; closing the Device this connect opened"};
  if (connecting.latest_begun > asked)
    return Overtaken{kReplacedByLaterConnect, "a later connect is opening the Device; closing the Device this connect opened"};
  return std::nullopt;
}

}  // namespace

shell::CommandResult connect_device(const frame::AppHandle& app, Slot state, std::shared_ptr<EjectedFlag> ejected,
                             std::shared_ptr<frame::SessionEpoch> epoch, std::shared_ptr<Connecting> connecting,
                             std::uint64_t asked) {
  // Taken first, so the probe stays idle from the moment the old session is taken out.
  ConnectingGuard guard(connecting, asked);
  std::optional<engine::Device> old;
  {
    // A connect that waited for a worker while the user ejected, or while a connect asked
    // for after it began, opens nothing and leaves the slot and the ejected flag as they
    // are. Under the lock the eject raises its number and a connect stores its own under.
    std::lock_guard lk(state->mu);
    if (auto why = overtaken_by(*state, *ejected, *connecting, asked)) return tl::unexpected(std::string(why->answer));
    connecting->latest_begun = asked;
    ejected->value.store(false);
    old = std::move(state->device);
    state->device.reset();
  }
  engine::Logger& logger = app.env().log();

  // The old session is closed before the open, so a failed connect leaves none at all.
  if (old) close_session(*state, std::move(*old));
  old.reset();

  // Once an eject or a later connect has decided the slot, this connect stops trying, and
  // its failures are its own business: the page hears of neither a held interface nor
  // the open's error.
  auto overtaken_now = [&] {
    std::lock_guard lk(state->mu);
    return overtaken_by(*state, *ejected, *connecting, asked);
  };

  // While another program holds the interface the open keeps trying for up to 20 s; the
  // page hears it at the first such failure, so it can say what it is waiting for. While
  // an earlier connect of this program is still in flight, it holds the interface itself
  // until it has yielded: nobody hears of that. While a session of this program is still
  // closing, the interface may be held by this very process too: the page hears that
  // instead, since no other program is involved.
  bool taken_told = false;
  bool yield_logged = false;
  auto opened = engine::Device::open_with_retry(app.env(), [&](const engine::EngineError& error) {
    if (overtaken_now()) return false;
    if (taken_told || !error.is_interface_taken()) return true;
    if (connecting->earlier_in_flight(asked)) {
      if (!yield_logged)
        engine::log(logger, engine::Level::Info, kSessionTarget,
                    "an earlier connect still holds the Device's USB interface while it yields; the connect waits for it");
      yield_logged = true;
      // It lets go once it has closed what it opened, which takes at most the close's limit.
      connecting->wait_for_earlier(asked, *app.env().clock, kCloseSessionLimit);
      return !overtaken_now();
    }
    taken_told = true;
    if (state->closing->load() > 0) {
      engine::log(logger, engine::Level::Warn, kSessionTarget,
                  "the previous session still holds the Device's USB interface while it closes; the connect waits for it");
      shell::Json payload = shell::Json::object();
      payload["reason"] = std::string(kPreviousStillClosing);
      frame::events::emit(app, frame::events::kDeviceTaken, payload);
      return true;
    }
    engine::log(logger, engine::Level::Warn, kSessionTarget,
                "another app holds the Device's USB interface; the connect waits for it");
    frame::events::emit(app, frame::events::kDeviceTaken, nullptr);
    return true;
  });
  if (!opened) {
    std::string text = open_failure_text(opened.error());
    if (opened.error().is_interface_taken() && state->closing->load() > 0)
      text = fmt::format("{}: {}", kPreviousStillClosing, text);
    engine::log(logger, engine::Level::Warn, kSessionTarget, fmt::format("could not claim the Device: {}", text));
    if (auto why = overtaken_now()) return tl::unexpected(std::string(why->answer));
    return tl::unexpected(std::move(text));
  }
  engine::Device device = std::move(*opened);

  const mtp::DeviceInfo& info = device.device_info();
  ConnectedDevice reply{info.manufacturer, info.model, info.serial_number, info.device_version,
                        device.supports_move()};
  engine::log(logger, engine::Level::Info, kSessionTarget,
              fmt::format("connected to {} {}", reply.manufacturer, reply.model));
  engine::log(logger, engine::Level::Info, kSessionTarget, "Device capabilities",
              {{"partial_download", device.supports_partial_download()},
               {"rename", device.supports_rename()},
               {"move_object", device.supports_move()}});

  std::optional<Overtaken> overtaken;
  {
    // Looked at once, under the lock: no eject or later connect slips in between the look
    // and the store. The slot is empty here: a connect that began before this one yields
    // to it, and one that began after it has overtaken it.
    std::lock_guard lk(state->mu);
    overtaken = overtaken_by(*state, *ejected, *connecting, asked);
    if (!overtaken) {
      // Raised only by the connect whose session stands, before that session is visible.
      reply.epoch = epoch->value.fetch_add(1) + 1;
      state->device.emplace(std::move(device));
      state->epoch = reply.epoch;
      state->asked = asked;
      // An eject asked for before this connect may have run since its start.
      ejected->value.store(false);
    }
  }
  if (overtaken) {
    engine::log(logger, engine::Level::Info, kSessionTarget, std::string(overtaken->closing_line));
    close_session(*state, std::move(device));
    return tl::unexpected(std::string(overtaken->answer));
  }
  return to_json(reply);
}

shell::CommandResult eject_device(const frame::AppHandle&, Slot state, std::shared_ptr<EjectedFlag> ejected,
                                  std::uint64_t asked) {
  std::optional<engine::Device> device;
  {
    std::lock_guard lk(state->mu);
    // Raised however late this eject reaches its worker: every connect asked for before it
    // that is still opening or waiting then closes what it opened, or opens nothing.
    if (asked > ejected->last_asked.load()) ejected->last_asked.store(asked);
    // A connect asked for after this eject has decided the slot since: its session (or its
    // end, by a lost link or a departure) is not what the user ejected, and the probe
    // stays as that connect left it.
    if (state->asked > asked) return shell::Json(nullptr);
    ejected->value.store(true);
    device = std::move(state->device);
    state->device.reset();
  }
  if (device) close_session(*state, std::move(*device));
  return shell::Json(nullptr);
}

}  // namespace porvale::app::session

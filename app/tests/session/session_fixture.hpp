// An application on the test shell and a simulated device, without the start sequence
// (no probe, no hotplug watch): the session handlers are called directly, time is virtual,
// and every log event is kept.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/commands.hpp"
#include "session/session_state.hpp"
#include "session/session.hpp"
#include "porvale/engine/clock.hpp"
#include "porvale/engine/log.hpp"
#include "porvale/sim/sim_port.hpp"
#include "test_shell.hpp"

namespace porvale::app::testing {

class CaptureLogger final : public engine::Logger {
 public:
  [[nodiscard]] bool enabled(engine::Level, std::string_view) const override { return true; }
  void log(engine::LogEvent event) override {
    std::lock_guard lk(mu_);
    events_.push_back(std::move(event));
  }
  [[nodiscard]] std::vector<engine::LogEvent> events() const {
    std::lock_guard lk(mu_);
    return events_;
  }
  // The messages logged at `level` under `target`, in order.
  [[nodiscard]] std::vector<std::string> messages(engine::Level level, std::string_view target = session::kSessionTarget) const {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.level == level && e.target == target && e.message) out.push_back(*e.message);
    return out;
  }
  [[nodiscard]] std::vector<engine::LogEvent> with_message(std::string_view message) const {
    std::vector<engine::LogEvent> out;
    for (const auto& e : events())
      if (e.message && *e.message == message) out.push_back(e);
    return out;
  }
  void clear() {
    std::lock_guard lk(mu_);
    events_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<engine::LogEvent> events_;
};

struct SessionFixture {
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  std::shared_ptr<sim::SimPort> port = std::make_shared<sim::SimPort>(clock);
  std::shared_ptr<CaptureLogger> logger = std::make_shared<CaptureLogger>();
  std::shared_ptr<TestShell> shell = std::make_shared<TestShell>();
  std::unique_ptr<frame::Application> app;
  session::Slot state = std::make_shared<session::SessionSlot>();
  std::shared_ptr<session::EjectedFlag> ejected = std::make_shared<session::EjectedFlag>();
  std::shared_ptr<session::Connecting> connecting = std::make_shared<session::Connecting>();
  std::shared_ptr<frame::SessionEpoch> epoch = std::make_shared<frame::SessionEpoch>();
  std::uint32_t storage = 0;

  SessionFixture() { start(); }
  // The simulated device on `device_clock`: on the real clock its latency takes real time,
  // so commands running side by side overlap on it as they would on a phone.
  explicit SessionFixture(std::shared_ptr<engine::Clock> device_clock)
      : port(std::make_shared<sim::SimPort>(std::move(device_clock))) {
    start();
  }
  // The simulated device reached through `wrap(port)`: a port of the test's that holds or
  // alters calls before they reach it.
  using PortWrap = std::function<std::shared_ptr<mtp::Port>(std::shared_ptr<sim::SimPort>)>;
  explicit SessionFixture(const PortWrap& wrap) { start(wrap(port)); }
  ~SessionFixture() {
    port->release_stalls();
    app.reset();
  }

  void start(std::shared_ptr<mtp::Port> device_port = nullptr) {
    if (!device_port) device_port = port;
    app = std::make_unique<frame::Application>(
        shell, frame::Services{std::make_shared<engine::TaskPool>(2), engine::Env{device_port, clock, logger}});
    storage = *port->add_storage(sim::SimStorageSpec{});
  }

  [[nodiscard]] frame::AppHandle handle() const { return app->handle(); }
  // Each asked for as it is called.
  shell::CommandResult connect() {
    return session::connect_device(handle(), state, ejected, epoch, connecting, handle().number_call());
  }
  shell::CommandResult eject() { return session::eject_device(handle(), state, ejected, handle().number_call()); }
  [[nodiscard]] bool has_session() const {
    std::lock_guard lk(state->mu);
    return state->device.has_value();
  }
  [[nodiscard]] std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& e : shell->events()) out.push_back(e.name);
    return out;
  }
  // A folder at the top level holding `count` files "f<i>.bin"; its handle.
  std::uint32_t folder_of(std::size_t count, const std::string& name = "folder") {
    const std::uint32_t folder = *port->add_folder(storage, std::nullopt, name);
    for (std::size_t i = 0; i < count; ++i)
      (void)port->add_file(storage, folder, "f" + std::to_string(i) + ".bin", sim::text_content("x"));
    return folder;
  }
};

}  // namespace porvale::app::testing

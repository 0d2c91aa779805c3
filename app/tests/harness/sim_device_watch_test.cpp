// The harness's watch of the simulated device: unplugs and plug-ins become departures
// and arrivals of every listed device, and they reach the page through the started
// program's hotplug task.
#include <gtest/gtest.h>

#include "harness/sim_device_watch.hpp"
#include "session/session_state.hpp"
#include "porvale/engine/records_json.hpp"
#include "running_app.hpp"

namespace porvale::app::harness {
namespace {

using Kind = session::DeviceChange::Kind;

TEST(SimDeviceWatch, PlugChangesBecomeDeparturesAndArrivalsOfEveryListedDevice) {
  auto port = std::make_shared<sim::SimPort>();
  const engine::DeviceListing second{1, 2, std::string("Second"), std::nullopt, 3};
  port->add_attached(second);
  auto started = sim_device_watch(port)();
  ASSERT_TRUE(started);
  // The starter gives a result that holds a pointer, hence two dereferences. It has run before the
  // first unplug, so the changes below wait until next reads them.
  auto& events = **started;
  const auto phone = port->enumerate()->front();

  port->unplug();
  port->unplug();  // already out: no change
  port->plug();
  port->plug();    // already in: no change
  // The fault makes the storages call fail as disconnected and also unplugs the phone, so the
  // watch must report a departure that no direct unplug call made.
  ASSERT_TRUE(port->add_fault({{"fault", "error"}, {"op", "storages"}, {"kind", "Disconnected"}, {"unplug", true}}));
  auto session = port->open({});
  ASSERT_TRUE(session);
  (void)(*session)->storages();

  // The four plug calls hold two real changes and the fault adds a third; with two listed devices
  // that makes 3 x 2 = 6 events, the phone first each time.
  const std::vector<std::pair<Kind, engine::DeviceListing>> expected = {
      {Kind::Left, phone}, {Kind::Left, second}, {Kind::Arrived, phone}, {Kind::Arrived, second},
      {Kind::Left, phone}, {Kind::Left, second},
  };
  for (const auto& [kind, device] : expected) {
    auto change = events.next({});
    ASSERT_TRUE(change);
    EXPECT_EQ(change->kind, kind);
    EXPECT_EQ(change->device, device);
  }
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(events.next(stop.get_token()));
}

TEST(SimDeviceWatch, AnUnplugReachesThePageAndDropsTheSession) {
  std::shared_ptr<sim::SimPort> port;
  testing::RunningAppOptions options;
  // The earlier before_run is copied first and called from inside its replacement, so the watch is
  // installed ahead of it and its work is still done. The cast is unchecked: it holds only while
  // the platform's port is a SimPort.
  options.adjust = [&](frame::Platform& p) {
    port = std::static_pointer_cast<sim::SimPort>(p.port);
    auto before = p.before_run;
    p.before_run = [before, port](frame::Application& a) {
      session::install_device_watch(a, sim_device_watch(port));
      before(a);
    };
  };
  testing::RunningApp app(std::move(options));
  ASSERT_TRUE(app.started());
  auto connected = app.call("connect_device");
  ASSERT_TRUE(connected && *connected);
  const auto phone = port->enumerate()->front();

  port->unplug();
  ASSERT_TRUE(app.shell().wait_for_event("device:disconnected"));
  EXPECT_EQ(app.shell().events_named("device:disconnected")[0].payload, engine::to_json(phone));
  auto slot = app.app().handle().state<session::SessionSlot>();
  {
    // The slot's device is read under its mutex, and the block releases the lock before the phone
    // is plugged in again.
    std::lock_guard lk(slot->mu);
    EXPECT_FALSE(slot->device);
  }
  // The arrival carries the listing (the probe's own announcements carry none).
  port->plug();
  const auto arrival = [&] {
    for (const auto& e : app.shell().events_named("device:connected"))
      if (e.payload == engine::to_json(phone)) return true;
    return false;
  };
  // A connected event from the probe can end a wait without being the one sought, so the payloads
  // are checked again after each wait.
  for (int i = 0; i < 500 && !arrival(); ++i) (void)app.shell().wait_for_event("device:connected", 1, std::chrono::milliseconds(10));
  EXPECT_TRUE(arrival());
}

}  // namespace
}  // namespace porvale::app::harness

// The hotplug watch: arrivals and departures told to the page, the session dropped only
// when its own device leaves (by serial, or by the listing when the serial is missing),
// the ejected flag cleared by every departure, and a watch that cannot start.
#include <thread>

#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "session/device_watch.hpp"
#include "porvale/engine/records_json.hpp"

namespace porvale::app::session {
namespace {

using engine::DeviceListing;
using testing::SessionFixture;

// A watch that replays the changes it was given and then ends.
class ScriptedEvents final : public DeviceEvents {
 public:
  // The queue is filled and ended before anyone reads it, so next() hands out the changes in order
  // and then nothing. That end is what lets run_hotplug_watch return on the test's own thread
  // without a stop.
  explicit ScriptedEvents(const std::vector<DeviceChange>& changes) {
    for (const auto& c : changes) queue_.push(c);
    queue_.end();
  }
  std::optional<DeviceChange> next(std::stop_token stop) override { return queue_.next(stop); }

 private:
  DeviceChangeQueue queue_;
};

// The starter holds its own copy of the changes, so it can be called after the argument is gone,
// and each call builds a fresh replay from the start.
StartDeviceWatch scripted(std::vector<DeviceChange> changes) {
  return [changes]() -> mtp::MtpResult<std::unique_ptr<DeviceEvents>> {
    return std::unique_ptr<DeviceEvents>(std::make_unique<ScriptedEvents>(changes));
  };
}

// Only the serial and the product vary; the other fields are the same for every listing, so they
// cannot tell two devices apart in these tests.
DeviceListing listing(std::optional<std::string> serial, std::string product = "Phone") {
  return DeviceListing{0x18D1, 0x4EE1, std::move(product), std::move(serial), 0x14200000};
}

DeviceChange left(DeviceListing d) { return {DeviceChange::Kind::Left, std::move(d)}; }
DeviceChange arrived(DeviceListing d) { return {DeviceChange::Kind::Arrived, std::move(d)}; }

// run_hotplug_watch receives only the app handle, so the session state and the ejected flag have
// to be managed by the app before a watch runs.
struct WatchFixture : SessionFixture {
  WatchFixture() {
    app->manage(state);
    app->manage(ejected);
  }
  // Runs the watch over the changes to the end of the script.
  void watch(std::vector<DeviceChange> changes) { run_hotplug_watch(handle(), scripted(std::move(changes)), {}); }
};

TEST(HotplugWatch, AnArrivalIsAnnouncedWithItsListingAndChangesNothingElse) {
  WatchFixture f;
  // Set beforehand so that a watch which cleared the flag on an arrival would be caught; that is
  // left to departures.
  f.ejected->value = true;
  const auto phone = listing("SIM0001");
  f.watch({arrived(phone)});
  const auto events = f.shell->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "device:connected");
  EXPECT_EQ(events[0].payload, engine::to_json(phone));
  EXPECT_TRUE(f.ejected->value);
  EXPECT_FALSE(f.has_session());
  // An arrival is only announced: the watch neither connects to the device nor asks it anything.
  EXPECT_TRUE(f.port->requests().empty());
}

TEST(HotplugWatch, DepartureDropsTheSessionOnlyWhenItIsTheSessionsDevice) {
  struct Case {
    const char* label;
    std::optional<std::string> departed_serial;
    // Runs after the connect, since it changes what the port lists from then on; null leaves the
    // session's device listed as it was.
    std::function<void(sim::SimPort&)> set_up;
    bool dropped;
  };
  // A departed serial is compared with the session's own, SIM0001. Without one the current listing
  // decides: the session is kept only if its serial is still listed. A listing without a serial,
  // an empty list and a failed enumeration all fail to show that, so each drops the session.
  const std::vector<Case> cases = {
      {"same_serial", "SIM0001", nullptr, true},
      {"other_serial", "OTHER", nullptr, false},
      {"no_serial_session_device_still_listed", std::nullopt, nullptr, false},
      {"no_serial_session_device_not_listed", std::nullopt,
       [](sim::SimPort& p) { p.set_listing(listing("ELSEWHERE")); }, true},
      {"no_serial_no_listed_serial", std::nullopt, [](sim::SimPort& p) { p.set_listing(listing(std::nullopt)); }, true},
      {"no_serial_list_empty", std::nullopt, [](sim::SimPort& p) { p.unplug(); }, true},
      {"no_serial_listing_fails", std::nullopt,
       [](sim::SimPort& p) { ASSERT_TRUE(p.add_fault({{"fault", "error"}, {"op", "enumerate"}, {"kind", "Io"}})); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WatchFixture f;
    ASSERT_TRUE(f.connect());
    if (c.set_up) c.set_up(*f.port);
    // Forgets the connect's requests, so the count of closes below covers the watch alone.
    f.port->clear_requests();
    // The product "Gone" differs from the session's device, so the payload check proves that the
    // departed listing is announced, not the session's.
    const auto departed = listing(c.departed_serial, "Gone");
    f.watch({left(departed)});
    // Dropping depends on the case, but the announcement below does not: the page hears of a
    // departure even when the session stays.
    EXPECT_EQ(f.has_session(), !c.dropped);
    const auto events = f.shell->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "device:disconnected");
    EXPECT_EQ(events[0].payload, engine::to_json(departed));
    // The device is gone: nothing is said to it.
    EXPECT_EQ(f.port->count_requests("close"), 0u);
  }
}

TEST(HotplugWatch, EveryDepartureClearsTheEjectedFlag) {
  WatchFixture f;
  // No session exists here, and the second serial belongs to another device; the flag is cleared
  // all the same. It is set again in each round, so the second departure is tested by itself.
  for (const char* serial : {"SIM0001", "OTHER"}) {
    SCOPED_TRACE(serial);
    f.ejected->value = true;
    f.watch({left(listing(serial))});
    EXPECT_FALSE(f.ejected->value);
  }
  EXPECT_EQ(f.shell->events_named("device:disconnected").size(), 2u);
}

TEST(HotplugWatch, HandlesStillHeldByCommandsOutliveTheDroppedSession) {
  WatchFixture f;
  ASSERT_TRUE(f.connect());
  // Stands for a command in progress that took its device before the departure arrived.
  auto held = current_device(*f.state);
  ASSERT_TRUE(held);
  f.watch({left(listing("SIM0001"))});
  EXPECT_FALSE(f.has_session());
  // The one handle still counted is the test's own, so the dropped session has let go of its share
  // while the held device remains usable.
  EXPECT_EQ(held->device.handles_outstanding(), 1u);
  EXPECT_EQ(f.port->count_requests("close"), 0u);
}

TEST(HotplugWatch, AWatchThatCannotStartSaysSoOnStandardError) {
  WatchFixture f;
  ::testing::internal::CaptureStderr();
  // A failed start is reported once and the call returns, so the app runs on without a watch and
  // the page is told nothing.
  run_hotplug_watch(
      f.handle(), []() -> mtp::MtpResult<std::unique_ptr<DeviceEvents>> { return mtp::mtp_fail(mtp::MtpErrorKind::NotSupported); },
      {});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to start device hotplug watch: operation not supported by this device\n");
  EXPECT_TRUE(f.shell->events().empty());
}

TEST(HotplugWatch, EndsWhenStopped) {
  WatchFixture f;
  // Shared with the watch so that the test can push changes while it runs. It is never ended here,
  // which leaves the stop request as the only way out.
  auto queue = std::make_shared<DeviceChangeQueue>();
  class Open final : public DeviceEvents {
   public:
    explicit Open(std::shared_ptr<DeviceChangeQueue> q) : q_(std::move(q)) {}
    std::optional<DeviceChange> next(std::stop_token stop) override { return q_->next(stop); }

   private:
    std::shared_ptr<DeviceChangeQueue> q_;
  };
  std::jthread watcher([&](std::stop_token stop) {
    run_hotplug_watch(
        f.handle(), [&]() -> mtp::MtpResult<std::unique_ptr<DeviceEvents>> { return std::unique_ptr<DeviceEvents>(std::make_unique<Open>(queue)); },
        stop);
  });
  queue->push(arrived(listing("A")));
  // Waiting for the first event proves that the watch is inside its loop before the stop is
  // requested.
  ASSERT_TRUE(f.shell->wait_for_event("device:connected"));
  watcher.request_stop();
  // The join returns only if the stop woke the watch from its wait on an empty queue. After it
  // nobody reads the queue, so the second arrival stays unannounced.
  watcher.join();
  queue->push(arrived(listing("B")));
  EXPECT_EQ(f.shell->events().size(), 1u);
}

// A library's hotplug source that reports its script from start(), or fails to start.
class ScriptedSource final : public mtp::HotplugWatch {
 public:
  // The flag is shared with the test and outlives the source, so the test can tell whether the
  // source still exists.
  ScriptedSource(std::vector<mtp::HotplugEvent> script, std::shared_ptr<bool> alive, bool fails)
      : script_(std::move(script)), alive_(std::move(alive)), fails_(fails) {
    *alive_ = true;
  }
  ~ScriptedSource() override { *alive_ = false; }
  // The callback is called before start() returns, so a watch must be ready to take changes while
  // it is still starting the source.
  mtp::MtpStatus start(mtp::HotplugCallback callback, std::stop_token) override {
    if (fails_) return mtp::mtp_fail(mtp::MtpErrorKind::NotSupported);
    for (const auto& event : script_) callback(event);
    return {};
  }
  void stop() override {}

 private:
  std::vector<mtp::HotplugEvent> script_;
  std::shared_ptr<bool> alive_;
  bool fails_;
};

TEST(HotplugSourceWatch, PassesChangesOnButNotTheDevicesAttachedAtStart) {
  using Kind = mtp::HotplugEvent::Kind;
  // The last field marks a device that was already attached at the start. ATTACHED has its arrival
  // held back, yet its later departure is passed on: the filter goes by the mark, not by the
  // device.
  const std::vector<mtp::HotplugEvent> script = {{Kind::Arrived, listing("ATTACHED"), true},
                                                 {Kind::Arrived, listing("NEW"), false},
                                                 {Kind::Left, listing("ATTACHED"), false}};
  auto alive = std::make_shared<bool>(false);
  auto start = hotplug_device_watch([&] { return std::make_unique<ScriptedSource>(script, alive, false); });
  auto events = start();
  ASSERT_TRUE(events);
  // An empty stop token can never be triggered, so this returns only because a change is already
  // queued.
  auto first = (*events)->next({});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, DeviceChange::Kind::Arrived);
  EXPECT_EQ(first->device.serial, std::optional<std::string>("NEW"));
  auto second = (*events)->next({});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, DeviceChange::Kind::Left);
  EXPECT_EQ(second->device.serial, std::optional<std::string>("ATTACHED"));
  std::stop_source stop;
  // Both changes have been taken, so next() would wait from here on; with the stop already
  // requested it comes back empty.
  stop.request_stop();
  EXPECT_FALSE((*events)->next(stop.get_token()));
  EXPECT_TRUE(*alive);
  events->reset();  // the watch owns its source: dropping it stops the source
  EXPECT_FALSE(*alive);

  auto failing = hotplug_device_watch([&] { return std::make_unique<ScriptedSource>(script, alive, true); })();
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().kind, mtp::MtpErrorKind::NotSupported);
  // The source was created, which set the flag, and then failed to start; the flag being false
  // again shows that it was destroyed and not kept.
  EXPECT_FALSE(*alive);
}

TEST(HotplugTask, WithoutAWatchTheTaskEndsAtOnce) {
  WatchFixture f;
  // The fixture registers no watch with the app, and the empty stop token can never end the task,
  // so the return itself shows that it does not wait.
  hotplug_watch_task(f.handle(), {});
  EXPECT_TRUE(f.shell->events().empty());
}

}  // namespace
}  // namespace porvale::app::session

// The start-up probe: its 3 s period, the cycles it skips, the announcements of an
// answering and of an unreachable device, and what re-arms "device:unreachable".
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "session/probe.hpp"
#include "running_app.hpp"

namespace porvale::app::session {
namespace {

using engine::Level;
using testing::SessionFixture;

constexpr std::string_view kAnswered = "Device answered the probe; announcing it";

// A sleep the test lets go of one cycle at a time, recording each length asked for.
class SteppedSleep {
 public:
  ProbeSleep sleep() {
    return [this](engine::Duration d, std::stop_token stop) {
      std::unique_lock lk(mu_);
      asked_.push_back(d);
      cv_.notify_all();
      if (!cv_.wait(lk, stop, [&] { return granted_ > woken_; })) return false;
      ++woken_;
      return true;
    };
  }
  // Lets `n` sleeps end and waits until the probe sleeps again after the last cycle.
  void cycles(std::size_t n) {
    std::unique_lock lk(mu_);
    granted_ += n;
    cv_.notify_all();
    ASSERT_TRUE(cv_.wait_for(lk, std::chrono::seconds(10), [&] { return asked_.size() == granted_ + 1; }))
        << "the probe did not come back to its sleep";
  }
  [[nodiscard]] std::vector<engine::Duration> asked() const {
    std::lock_guard lk(mu_);
    return asked_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<engine::Duration> asked_;
  std::size_t granted_ = 0;
  std::size_t woken_ = 0;
};

// The session fixture with its values registered, and the probe running on a stepped sleep.
struct ProbeFixture : SessionFixture {
  SteppedSleep stepped;
  std::jthread probe;

  ProbeFixture() {
    app->manage(state);
    app->manage(ejected);
    app->manage(connecting);
    probe = std::jthread([this](std::stop_token stop) { run_device_probe(handle(), stepped.sleep(), stop); });
  }
  ~ProbeFixture() {
    probe.request_stop();
    probe.join();
  }
  std::size_t count(std::string_view event) const { return shell->events_named(event).size(); }
  std::vector<std::string> warnings() const { return logger->messages(Level::Warn); }
  void fail_opens_with(const char* kind) {
    port->clear_faults();
    ASSERT_TRUE(port->add_fault({{"fault", "error"}, {"op", "open"}, {"kind", kind}, {"from_call", 1}}));
  }
};

TEST(Probe, AnAnsweringDeviceIsOpenedClosedAndAnnouncedEveryCycle) {
  ProbeFixture f;
  f.stepped.cycles(3);
  const auto events = f.shell->events();
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "device:connected");
    EXPECT_TRUE(e.payload.is_null());
  }
  EXPECT_EQ(f.logger->messages(Level::Info), std::vector<std::string>(3, std::string(kAnswered)));
  EXPECT_EQ(f.port->count_requests("open"), 3u);
  EXPECT_EQ(f.port->count_requests("close"), 3u);
  EXPECT_EQ(f.port->open_sessions(), 0u);
  EXPECT_FALSE(f.has_session());
  EXPECT_EQ(f.stepped.asked(), std::vector<engine::Duration>(4, std::chrono::seconds(3)));
}

TEST(Probe, StaysIdleWhileEjectedConnectingOrASessionIsOpen) {
  struct Case {
    const char* label;
    std::function<void(ProbeFixture&)> set_up;
  };
  const std::vector<Case> cases = {
      {"ejected", [](ProbeFixture& f) { f.ejected->value = true; }},
      {"connecting", [](ProbeFixture& f) { f.connecting->enter(1); }},
      {"session_open", [](ProbeFixture& f) { ASSERT_TRUE(f.connect()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ProbeFixture f;
    c.set_up(f);
    f.port->clear_requests();
    f.shell->clear_events();
    f.stepped.cycles(2);
    EXPECT_TRUE(f.port->requests().empty());
    EXPECT_TRUE(f.shell->events().empty());
    EXPECT_EQ(f.stepped.asked(), std::vector<engine::Duration>(3, std::chrono::seconds(3)));
  }
}

TEST(Probe, AnUnreachableDeviceIsLoggedPerNewTextAndAnnouncedOnceUntilATrialSucceeds) {
  ProbeFixture f;
  f.fail_opens_with("Busy");
  f.stepped.cycles(3);
  EXPECT_EQ(f.warnings(), std::vector<std::string>{"the Device is not answering the probe: MTP error: device busy"});
  EXPECT_EQ(f.count("device:unreachable"), 1u);
  EXPECT_TRUE(f.shell->events_named("device:unreachable")[0].payload.is_null());

  // Another text: logged, but not announced again.
  f.fail_opens_with("TimedOut");
  f.stepped.cycles(2);
  EXPECT_EQ(f.warnings().size(), 2u);
  EXPECT_EQ(f.warnings().back(), "the Device is not answering the probe: MTP error: operation timed out");
  EXPECT_EQ(f.count("device:unreachable"), 1u);

  // A trial that succeeds re-arms both.
  f.port->clear_faults();
  f.stepped.cycles(1);
  EXPECT_EQ(f.count("device:connected"), 1u);
  f.fail_opens_with("TimedOut");
  f.stepped.cycles(1);
  EXPECT_EQ(f.warnings().size(), 3u);
  EXPECT_EQ(f.count("device:unreachable"), 2u);
}

// A device that refuses with a reason answers: the connect's failure carries the advice,
// so the probe only logs it and never calls the device unreachable.
TEST(Probe, ADeviceThatRefusesWithAReasonIsLoggedButNeverCalledUnreachable) {
  struct Case {
    const char* kind;
    const char* detail;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"NoMtpInterface", "", "MTP error: No MTP interface found on device"},
      {"HeldExclusively", "", "MTP error: device is held exclusively by another process"},
      {"HeldExclusively", "held by gvfsd-mtp (pid 1234)",
       "MTP error: device is held exclusively by another process: held by gvfsd-mtp (pid 1234)"},
      {"Io", "IOServiceOpen 0xe00002c5", "MTP error: I/O error: IOServiceOpen 0xe00002c5"},
      {"AccessDenied", "", "MTP error: access denied"},
      {"PermissionDenied", "",
       "MTP error: permission denied accessing the device. " + std::string(kUsbAccessHint)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.detail);
    ProbeFixture f;
    ASSERT_TRUE(f.port->add_fault(
        {{"fault", "error"}, {"op", "open"}, {"kind", c.kind}, {"detail", c.detail}, {"from_call", 1}}));
    f.stepped.cycles(3);
    EXPECT_EQ(f.warnings(), std::vector<std::string>{"the Device is not answering the probe: " + c.warning});
    EXPECT_TRUE(f.shell->events().empty());
    // Once the device is free again, the next trial announces it as usual.
    f.port->clear_faults();
    f.stepped.cycles(1);
    EXPECT_EQ(f.count("device:connected"), 1u);
    EXPECT_EQ(f.count("device:unreachable"), 0u);
  }
}

TEST(Probe, OnlyASuccessfulTrialReArmsTheAnnouncement) {
  ProbeFixture f;
  f.fail_opens_with("Busy");
  f.stepped.cycles(1);
  ASSERT_EQ(f.count("device:unreachable"), 1u);
  // The user connects (the probe idles), then the session is gone again.
  f.port->clear_faults();
  ASSERT_TRUE(f.connect());
  f.stepped.cycles(1);
  (void)take_device(*f.state);
  f.fail_opens_with("Busy");
  f.stepped.cycles(2);
  EXPECT_EQ(f.count("device:unreachable"), 1u);
  EXPECT_EQ(f.count("device:connected"), 0u);
  EXPECT_EQ(f.warnings().size(), 1u);
}

// With nothing attached nothing is there to answer: no warning, one line for the detailed
// log, and no announcement.
TEST(Probe, NothingAttachedIsNoWarningAndAFailureWithNoDeviceListedIsOnlyLogged) {
  ProbeFixture f;
  f.port->unplug();
  f.stepped.cycles(2);
  EXPECT_TRUE(f.warnings().empty());
  EXPECT_EQ(f.logger->messages(Level::Debug), std::vector<std::string>{"no Device is attached"});
  EXPECT_TRUE(f.shell->events().empty());
  // A listing that fails is not a listed device either.
  f.port->plug();
  f.fail_opens_with("Busy");
  ASSERT_TRUE(f.port->add_fault({{"fault", "error"}, {"op", "enumerate"}, {"kind", "Io"}, {"from_call", 1}}));
  f.stepped.cycles(1);
  EXPECT_TRUE(f.shell->events().empty());
  EXPECT_EQ(f.warnings(), std::vector<std::string>{"the Device is not answering the probe: MTP error: device busy"});
  // Unplugged again: said once more, since the text changed.
  f.port->clear_faults();
  f.port->unplug();
  f.stepped.cycles(2);
  EXPECT_EQ(f.logger->messages(Level::Debug).size(), 2u);
  EXPECT_EQ(f.warnings().size(), 1u);
}

TEST(ClockSleep, EndsWhenTheClockReachesTheDeadlineOrWhenStopped) {
  auto clock = std::make_shared<engine::ManualClock>();
  const ProbeSleep sleep = clock_sleep(clock);
  {
    std::stop_source stop;
    auto slept = std::async(std::launch::async, [&] { return sleep(kProbePeriod, stop.get_token()); });
    // The waiter sees the time it started from only; advance until it ends.
    while (slept.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      ASSERT_LT(clock->now().time_since_epoch(), std::chrono::seconds(30));
      clock->advance(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(slept.get());
    EXPECT_GE(clock->now().time_since_epoch(), kProbePeriod);
    // It waited for the time to pass; it did not move the clock itself.
    EXPECT_EQ(clock->slept(), engine::Duration::zero());
  }
  {
    std::stop_source stop;
    auto slept = std::async(std::launch::async, [&] { return sleep(kProbePeriod, stop.get_token()); });
    clock->advance(std::chrono::seconds(2));
    stop.request_stop();
    EXPECT_FALSE(slept.get());
  }
}

TEST(ProbeTask, TheStartedProgramAnnouncesAnAnsweringDeviceOnItsClock) {
  auto clock = std::make_shared<engine::ManualClock>();
  testing::RunningAppOptions options;
  options.adjust = [&](frame::Platform& p) { p.clock = clock; };
  testing::RunningApp app(std::move(options));
  ASSERT_TRUE(app.started());
  EXPECT_FALSE(app.shell().wait_for_event("device:connected", 1, std::chrono::milliseconds(50)));
  for (int i = 0; i < 200 && app.shell().events_named("device:connected").empty(); ++i) {
    clock->advance(std::chrono::milliseconds(500));
    (void)app.shell().wait_for_event("device:connected", 1, std::chrono::milliseconds(10));
  }
  const auto connected = app.shell().events_named("device:connected");
  ASSERT_FALSE(connected.empty());
  EXPECT_TRUE(connected[0].payload.is_null());
  EXPECT_EQ(app.port().open_sessions(), 0u);
}

}  // namespace
}  // namespace porvale::app::session

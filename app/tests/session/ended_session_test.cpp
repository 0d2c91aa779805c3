// A session that has ended holds nothing up: its requests still waiting for the device
// fail at once, its failures end no later session, the next session's commands answer
// while its request in the device hangs, and while it still holds the USB interface a
// connect says that the previous connection is still closing and waits for it.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "frame/events.hpp"
#include "session_fixture.hpp"

namespace porvale::app::session {
namespace {

using namespace std::chrono_literals;
using testing::SessionFixture;

// Runs `call` on a thread of its own while virtual time moves on in small steps, as the
// closes' and the retries' pauses need, until it returns.
template <class F>
auto with_time_moving(SessionFixture& f, F call) {
  auto running = std::async(std::launch::async, std::move(call));
  const engine::TimePoint start = f.clock->now();
  while (running.wait_for(1ms) != std::future_status::ready) {
    if (f.clock->now() - start > 60s) ADD_FAILURE() << "the call did not return within a minute of virtual time";
    f.clock->advance(50ms);
  }
  return running.get();
}

// Whether `future` is ready within a second of real time (virtual time standing still).
template <class T>
bool answers_at_once(std::future<T>& future) {
  return future.wait_for(1s) == std::future_status::ready;
}

// Whether the old session's close has gone through within a few seconds of real time.
bool closed_soon(const SessionFixture& f) {
  for (int i = 0; i < 500; ++i) {
    if (f.port->open_sessions() == 0 && f.state->closing->load() == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

struct HungSession {
  std::future<shell::CommandResult> in_device;  // a thumbnail the device never answers
  std::future<shell::CommandResult> waiting;    // a listing queued behind it
};

// A session whose thumbnail request hangs in the device (and fails TimedOut once let go)
// with a storage listing waiting for its turn behind it.
HungSession hang_a_session(SessionFixture& f) {
  const std::uint32_t picture = *f.port->add_file(f.storage, std::nullopt, "a.jpg", sim::text_content("jpeg"));
  EXPECT_TRUE(f.port->add_fault({{"fault", "hang"}, {"op", "thumbnail"}}));
  EXPECT_TRUE(f.port->add_fault({{"fault", "error"}, {"op", "thumbnail"}, {"kind", "TimedOut"}}));
  HungSession hung;
  hung.in_device = std::async(std::launch::async, [&f, picture] { return thumbnail(f.handle(), f.state, f.storage, picture); });
  EXPECT_TRUE(f.port->wait_for_stalled(1, 5s));
  hung.waiting = std::async(std::launch::async, [&f] { return list_storages(f.handle(), f.state); });
  // The listing has not reached the device: it waits for the session's turn.
  EXPECT_EQ(hung.waiting.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(f.port->count_requests("storages"), 0u);
  return hung;
}

TEST(EndedSession, ItsWaitingRequestsFailAtOnceAndTheNextSessionAnswersWhileItsRequestHangs) {
  // Ended by the user's eject and connect, or by a connect alone (which closes it first).
  for (const bool eject_first : {true, false}) {
    SCOPED_TRACE(eject_first ? "eject, then connect" : "connect");
    SessionFixture f;
    ASSERT_TRUE(f.connect());
    HungSession hung = hang_a_session(f);
    f.shell->clear_events();

    if (eject_first) {
      ASSERT_TRUE(with_time_moving(f, [&] { return f.eject(); }));
    }
    auto reconnected = with_time_moving(f, [&] { return f.connect(); });
    ASSERT_TRUE(reconnected.has_value()) << reconnected.error();
    EXPECT_EQ((*reconnected)["epoch"], 2);

    // The listing queued behind the hung request failed as soon as its session ended,
    // without reaching the device.
    ASSERT_TRUE(answers_at_once(hung.waiting));
    auto waited = hung.waiting.get();
    ASSERT_FALSE(waited.has_value());
    EXPECT_EQ(waited.error(), "MTP error: device disconnected");

    // The new session answers while the old session's request still hangs in the device.
    EXPECT_EQ(hung.in_device.wait_for(0ms), std::future_status::timeout);
    auto listed = std::async(std::launch::async, [&] { return list_storages(f.handle(), f.state); });
    ASSERT_TRUE(answers_at_once(listed));
    EXPECT_TRUE(listed.get().has_value());

    // Let go, the hung request fails with a transport failure of its own session, which
    // has ended: the new session stays, and nothing is announced.
    f.port->release_stalls();
    auto late = hung.in_device.get();
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error(), "MTP error: operation timed out");
    EXPECT_TRUE(f.has_session());
    EXPECT_TRUE(f.shell->events_named(std::string(frame::events::kDeviceDisconnected)).empty());
    EXPECT_TRUE(f.shell->events_named(std::string(frame::events::kDeviceTaken)).empty());
    auto still = list_storages(f.handle(), f.state);
    EXPECT_TRUE(still.has_value());
  }
}

// While the old session's close waits behind its hung request, the USB interface is still
// claimed by this program: the connect keeps trying, says that the previous connection is
// still closing (not that another program holds it), and fails with those words when the
// close outlasts its tries; once the close has gone through, the next connect opens.
TEST(EndedSession, AConnectSaysThatThePreviousConnectionIsStillClosing) {
  SessionFixture f;
  f.port->set_capabilities({.exclusive_claim = true});
  ASSERT_TRUE(f.connect());
  HungSession hung = hang_a_session(f);
  ASSERT_TRUE(with_time_moving(f, [&] { return f.eject(); }));
  f.shell->clear_events();
  f.logger->clear();

  auto r = with_time_moving(f, [&] { return f.connect(); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "The previous connection to the Device is still closing: MTP error: device is held exclusively by another "
            "process");
  const auto taken = f.shell->events_named(std::string(frame::events::kDeviceTaken));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].payload, (shell::Json{{"reason", "The previous connection to the Device is still closing"}}));
  EXPECT_EQ(f.logger->messages(engine::Level::Warn),
            (std::vector<std::string>{"the previous session still holds the Device's USB interface while it closes; "
                                      "the connect waits for it",
                                      "could not claim the Device: " + r.error()}));
  EXPECT_TRUE(f.shell->events_named(std::string(frame::events::kDeviceDisconnected)).empty());

  f.port->release_stalls();
  (void)hung.in_device.get();
  (void)hung.waiting.get();
  ASSERT_TRUE(closed_soon(f));
  auto fresh = with_time_moving(f, [&] { return f.connect(); });
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  EXPECT_TRUE(f.has_session());
}

}  // namespace
}  // namespace porvale::app::session

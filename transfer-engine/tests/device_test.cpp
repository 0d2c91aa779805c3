/*
 * Exercises opening, retrying, sharing, timing and closing of a device handle against a simulated
 * device. The tests script faults or capabilities on the simulated port, call the engine, then
 * read the outcome from the port's request counts, the logger and the clock. Pauses and latencies
 * pass on the simulated clock, so a twenty-second budget takes no real waiting. A fault has to be
 * in place before the call it should hit. The last test alone uses real threads, because it needs
 * two handles competing for one session.
 */
#include <gtest/gtest.h>

#include <thread>

#include "device_sim_fixture.hpp"
#include "porvale/engine/deadline.hpp"

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;
using testing::SimTest;

class DeviceTest : public SimTest {};

// Five attempts have four pauses between them, each twice the one before: 250 + 500 + 1000 + 2000
// = 3750 ms. The fifth failure ends the tries without a pause, so it adds no Debug line and only
// four are logged.
TEST_F(DeviceTest, NoDeviceGivesUpAfterFiveAttempts) {
  fault({{"fault", "error"}, {"op", "open"}, {"kind", "NoDeviceFound"}, {"from_call", 1}});
  auto d = Device::open_with_retry(env());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().display(), "MTP error: no device found");
  EXPECT_EQ(port->count_requests("open"), 5u);
  EXPECT_EQ(clock->slept(), 3750ms);
  const auto lines = logger->messages(Level::Debug);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Device open attempt 1 failed: no device found; retrying in 250ms");
  EXPECT_EQ(lines[3], "Device open attempt 4 failed: no device found; retrying in 2s");
}

// This kind is bounded by time and not by the five attempts. The first four pauses make 3.75 s and
// four more of 4 s bring the total to 19.75 s; another would end at 23.75 s, past the budget.
// Eight pauses lie between nine attempts, which is why the last Debug line names attempt 8.
TEST_F(DeviceTest, HeldExclusivelyRetriesUntilTheTwentySecondBudget) {
  fault({{"fault", "error"}, {"op", "open"}, {"kind", "HeldExclusively"}, {"from_call", 1}});
  auto d = Device::open_with_retry(env());
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().is_mtp(MtpErrorKind::HeldExclusively));
  // 250ms, 500ms, 1s, 2s, then 4s while elapsed + next delay stays under 20 s.
  EXPECT_EQ(clock->slept(), 19750ms);
  EXPECT_EQ(port->count_requests("open"), 9u);
  EXPECT_EQ(logger->messages(Level::Debug).back(),
            "Device open attempt 8 failed: device is held exclusively by another process; retrying in 4s");
}

TEST_F(DeviceTest, TheRetryObserverHearsEachRetriedFailureBeforeItsPause) {
  fault({{"fault", "error"}, {"op", "open"}, {"kind", "HeldExclusively"}, {"call", 1}});
  fault({{"fault", "error"}, {"op", "open"}, {"kind", "Busy"}, {"call", 2}});
  std::vector<std::pair<std::string, Duration>> heard;
  auto d = Device::open_with_retry(env(), [&](const EngineError& e) {
    // Reading the clock inside the observer shows when it was called: 0 ms slept at the first
    // failure and 250 ms at the second. Called after the pauses, it would have recorded 250 ms and
    // 750 ms.
    heard.emplace_back(e.display(), clock->slept());
    return true;
  });
  ASSERT_TRUE(d);
  const std::vector<std::pair<std::string, Duration>> expected{
      {"MTP error: device is held exclusively by another process", 0ms}, {"MTP error: device busy", 250ms}};
  EXPECT_EQ(heard, expected);
}

TEST_F(DeviceTest, AnObserverThatAnswersFalseEndsTheTriesWithoutAPause) {
  fault({{"fault", "error"}, {"op", "open"}, {"kind", "HeldExclusively"}, {"from_call", 1}});
  int heard = 0;
  // The first failure makes the count 1 and answers true, so a 250 ms pause and a second attempt
  // follow. The second makes it 2 and answers false, which returns that failure without the 500 ms
  // pause.
  auto d = Device::open_with_retry(env(), [&](const EngineError&) { return ++heard < 2; });
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().is_mtp(MtpErrorKind::HeldExclusively));
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(port->count_requests("open"), 2u);
  EXPECT_EQ(clock->slept(), 250ms);
}

// Failed attempts of both kinds go into one count. The time budget lets the four held failures
// pass, but Busy on the fifth open is judged by the five-attempt limit, which is then used up, so
// no sixth open is made.
TEST_F(DeviceTest, AnotherKindAfterHeldExclusivelyCountsAttempts) {
  for (int call = 1; call <= 4; ++call)
    fault({{"fault", "error"}, {"op", "open"}, {"kind", "HeldExclusively"}, {"call", call}});
  fault({{"fault", "error"}, {"op", "open"}, {"kind", "Busy"}, {"call", 5}});
  auto d = Device::open_with_retry(env());
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().is_mtp(MtpErrorKind::Busy));
  EXPECT_EQ(port->count_requests("open"), 5u);
}

TEST_F(DeviceTest, OpenSucceedsAfterTransientFailures) {
  fault({{"fault", "error"}, {"op", "open"}, {"kind", "Busy"}, {"call", 1}});
  fault({{"fault", "error"}, {"op", "open"}, {"kind", "Busy"}, {"call", 2}});
  auto d = Device::open_with_retry(env());
  ASSERT_TRUE(d);
  // Two failures cost 250 + 500 ms, and the third attempt meets no fault.
  EXPECT_EQ(clock->slept(), 750ms);
  EXPECT_EQ(d->handles_outstanding(), 1u);
}

TEST_F(DeviceTest, OpenOnceMakesExactlyOneAttemptAndLogsNothing) {
  fault({{"fault", "error"}, {"op", "open"}, {"kind", "Busy"}, {"call", 1}});
  EXPECT_FALSE(Device::open_once(env()));
  EXPECT_EQ(port->count_requests("open"), 1u);
  EXPECT_TRUE(logger->events().empty());
}

// Each live handle is one unit in a count that the handles share. A clone adds a unit, the end of
// its scope takes one away, and a move leaves the count alone because the unit travels along.
// Cancel tokens are not shared: tripping the one in first or b does not reach a.
TEST_F(DeviceTest, HandlesAreCountedAndCancelledApart) {
  Device first = open();
  EXPECT_EQ(first.handles_outstanding(), 1u);
  first.cancel().cancel();
  Device a = first.clone_handle();
  {
    Device b = a.clone_handle();
    EXPECT_EQ(first.handles_outstanding(), 3u);
    EXPECT_FALSE(a.cancel().is_cancelled());  // a tripped token is never inherited
    b.cancel().cancel();
    EXPECT_FALSE(a.cancel().is_cancelled());
  }
  EXPECT_EQ(first.handles_outstanding(), 2u);
  Device moved = std::move(a);
  EXPECT_EQ(first.handles_outstanding(), 2u);
}

TEST_F(DeviceTest, MoveAssignmentGivesBackTheReplacedHandle) {
  Device first = open();
  Device a = first.clone_handle();
  Device b = first.clone_handle();
  EXPECT_EQ(first.handles_outstanding(), 3u);
  a = std::move(b);  // a's own unit goes, b's unit travels with it
  EXPECT_EQ(first.handles_outstanding(), 2u);
  EXPECT_FALSE(a.cancel().is_cancelled());
  {
    Device c = a.clone_handle();
    EXPECT_EQ(first.handles_outstanding(), 3u);
    // The new clone exists before the assignment gives back the unit c held, so the count returns
    // to 3. It would stay at 4 if the replaced unit were kept.
    c = a.clone_handle();
    EXPECT_EQ(first.handles_outstanding(), 3u);
  }
  EXPECT_EQ(first.handles_outstanding(), 2u);
  b = first.clone_handle();  // into a moved-from handle: nothing to give back
  EXPECT_EQ(first.handles_outstanding(), 3u);
}

// Either width of partial read counts as support for partial downloads; only None does not.
TEST_F(DeviceTest, CapabilitiesFollowTheDevice) {
  struct Row {
    const char* label;
    sim::SimCapabilities caps;
    bool move, rename, partial;
  };
  const Row rows[] = {
      {"all", {true, true, sim::PartialReads::Bits64}, true, true, true},
      {"32-bit partial reads", {false, true, sim::PartialReads::Bits32}, false, true, true},
      {"none", {false, false, sim::PartialReads::None}, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port->set_capabilities(row.caps);
    Device d = open();
    EXPECT_EQ(d.supports_move(), row.move);
    EXPECT_EQ(d.supports_rename(), row.rename);
    EXPECT_EQ(d.supports_partial_download(), row.partial);
  }
}

TEST_F(DeviceTest, DeviceInfoAndListingOfTwoDevices) {
  port->set_device_info({"Acme", "Phone 9", "SN1", "1.0"});
  port->set_listing({0x1234, 0x0001, "Phone 9", "SN1", 7});
  // The second device has no serial number and must be listed all the same.
  port->add_attached({0x5678, 0x0002, "Tablet", std::nullopt, 8});
  auto listed = Device::list_devices(env());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].product, "Phone 9");
  EXPECT_EQ((*listed)[1].product, "Tablet");
  Device d = open();
  EXPECT_EQ(d.device_info().model, "Phone 9");
  EXPECT_EQ(d.device_info().serial_number, "SN1");
}

TEST_F(DeviceTest, CloseEndsTheSession) {
  Device d = open();
  EXPECT_EQ(port->open_sessions(), 1u);
  // The handle is given up to close, so d must not be used after this line.
  EXPECT_TRUE(Device::close(std::move(d)));
  EXPECT_EQ(port->open_sessions(), 0u);
}

TEST_F(DeviceTest, StorageLookupOfAnUnknownIdFails) {
  Device d = open();
  auto s = timed_storage(d, 0x00990001);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is_mtp(MtpErrorKind::NotFound));
  EXPECT_FALSE(timed_storage(d, 1ull << 40));  // not a protocol number at all
}

// A thumbnail takes two timed steps, a storage lookup and then the read, each with its own limit.
// The limit is inclusive: 30000 ms passes and 30001 ms fails. The second row takes 50 s in all and
// still passes, which one deadline over both steps would not allow.
TEST_F(DeviceTest, ThumbnailDeadlines) {
  const auto photo = add_file("a.jpg", "jpeg");
  ASSERT_TRUE(port->set_thumbnail(photo, {1, 2, 3}));
  struct Row {
    const char* label;
    int storage_ms, thumb_ms;
    bool times_out;
  };
  const Row rows[] = {
      {"answer exactly at the deadline wins", 0, 30000, false},
      {"each step has its own 30 s", 25000, 25000, false},
      {"thumbnail past its deadline", 0, 30001, true},
      {"lookup past its deadline", 30001, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // A zero in a row adds no fault, so a latency left from the row before would still apply
    // without this.
    port->clear_faults();
    if (row.storage_ms) fault({{"fault", "latency"}, {"op", "storage"}, {"ms", row.storage_ms}});
    if (row.thumb_ms) fault({{"fault", "latency"}, {"op", "thumbnail"}, {"ms", row.thumb_ms}});
    Device d = open();
    auto t = d.thumbnail(storage, photo);
    if (row.times_out) {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().display(), "MTP error: operation timed out");
    } else {
      ASSERT_TRUE(t) << t.error().display();
      EXPECT_EQ(*t, (std::vector<std::uint8_t>{1, 2, 3}));
    }
  }
}

// The deadline starts when the request gets the session, not while it queues behind
// another handle's long request.
TEST_F(DeviceTest, DeadlineDoesNotRunWhileQueuedBehindAnotherRequest) {
  Device d = open();
  Device other = d.clone_handle();
  std::mutex mu;
  std::condition_variable cv;
  bool holding = false, release = false;
  std::thread long_request([&] {
    other.core().run([&](mtp::Session&) {
      std::unique_lock lk(mu);
      holding = true;
      cv.notify_all();
      cv.wait(lk, [&] { return release; });
      return 0;
    });
  });
  {
    // Waits until the long request is inside the session. Otherwise the lookup could get there
    // first and have nothing to queue behind.
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return holding; });
  }
  // Starts as a failure, so the test cannot pass unless the lookup has stored a result of its own.
  Result<mtp::StorageInfo> looked_up = fail(EngineError::other("not run"));
  std::thread lookup([&] { looked_up = timed_storage(d, storage); });
  std::this_thread::sleep_for(20ms);  // let the lookup queue at the session
  clock->advance(45s);                // far past 30 s while it waits
  {
    std::lock_guard lk(mu);
    release = true;
  }
  cv.notify_all();
  // Both threads work on locals of this test by reference, so they must end before the result is
  // read and the locals go away.
  long_request.join();
  lookup.join();
  EXPECT_TRUE(looked_up) << looked_up.error().display();
}

}  // namespace
}  // namespace porvale::engine

/*
 * Tests the two clocks through the same sleep and wait calls. The manual clock's time moves only
 * when a test advances it or something sleeps on it, so deadlines are reached without real
 * waiting. The waiting tests run wait_until on a second thread and join it before reading its
 * plain result.
 */
#include "porvale/engine/clock.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, SleepAdvancesVirtualTimeAndCountsIt) {
  ManualClock clock(TimePoint{5s});
  EXPECT_TRUE(clock.sleep_for(250ms));
  EXPECT_TRUE(clock.sleep_for(500ms));
  // Advancing moves the time but is not counted as sleep: 5 s + 250 ms + 500 ms + 1 s gives 6.75
  // s, with 750 ms slept.
  clock.advance(1s);
  EXPECT_EQ(clock.now(), TimePoint{5s + 1750ms});
  EXPECT_EQ(clock.slept(), 750ms);

  std::stop_source stopped;
  stopped.request_stop();
  // A token stopped beforehand refuses the sleep, and neither the time nor the count moves.
  EXPECT_FALSE(clock.sleep_for(1h, stopped.get_token()));
  EXPECT_EQ(clock.now(), TimePoint{5s + 1750ms});
  EXPECT_EQ(clock.slept(), 750ms);
}

TEST(ManualClock, WaiterWakesWhenVirtualTimeReachesItsDeadline) {
  ManualClock clock;
  std::mutex mu;
  std::condition_variable_any cv;
  std::atomic<bool> returned{false};
  bool result = true;
  std::thread waiter([&] {
    std::unique_lock lk(mu);
    result = clock.wait_until(lk, cv, TimePoint{5s}, [] { return false; });
    returned = true;
  });
  clock.advance(4s);
  // At 4 s the 5 s deadline is still ahead, so this holds whether or not the waiter has started.
  EXPECT_FALSE(returned.load());
  clock.sleep_for(1s);  // a sleeper elsewhere moves time too
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(clock.now(), TimePoint{5s});
}

TEST(ManualClock, PredicateWinsWithoutTimeMoving) {
  ManualClock clock;
  std::mutex mu;
  std::condition_variable_any cv;
  bool ready = false;
  bool result = false;
  std::thread waiter([&] {
    std::unique_lock lk(mu);
    // The predicate may read the clock: it runs under the caller's lock only.
    result = clock.wait_until(lk, cv, TimePoint{1h}, [&] { return ready && clock.now() == TimePoint{}; });
  });
  {
    std::lock_guard lk(mu);
    // Set under the waiter's mutex, so the change cannot slip between its check and its wait.
    ready = true;
  }
  cv.notify_all();
  waiter.join();
  EXPECT_TRUE(result);
}

TEST(ManualClock, NoWakeUpIsLostWhenTimeMovesDuringTheCheck) {
  // Each round a waiter needs exactly one tick; a lost wake-up would hang the test.
  ManualClock clock;
  std::mutex mu;
  std::condition_variable_any cv;
  for (int round = 1; round <= 2000; ++round) {
    // Round 1 waits for tick 1, round 2 for tick 2. The advance below may land before, during or
    // after the waiter's check, hence the many rounds.
    std::thread waiter([&, round] {
      std::unique_lock lk(mu);
      clock.wait_until(lk, cv, TimePoint{Duration(round)}, [] { return false; });
    });
    clock.advance(Duration(1));
    waiter.join();
  }
  EXPECT_EQ(clock.now(), TimePoint{Duration(2000)});
}

TEST(ManualClock, SeveralWaitersOnOneVariable) {
  ManualClock clock;
  std::mutex mu;
  std::condition_variable_any cv;
  std::thread a([&] {
    std::unique_lock lk(mu);
    clock.wait_until(lk, cv, TimePoint{1s}, [] { return false; });
  });
  std::thread b([&] {
    std::unique_lock lk(mu);
    clock.wait_until(lk, cv, TimePoint{2s}, [] { return false; });
  });
  clock.advance(1s);
  // The first waiter must end at 1 s, while the second still needs the next advance.
  a.join();
  clock.advance(1s);
  b.join();
  SUCCEED();
}

TEST(SystemClock, StopTokenEndsASleep) {
  std::stop_source stop;
  bool slept = true;
  std::thread sleeper([&] { slept = system_clock()->sleep_for(std::chrono::hours(1), stop.get_token()); });
  // The stop may come before the sleep starts or during it; both must give false.
  stop.request_stop();
  sleeper.join();
  EXPECT_FALSE(slept);
  EXPECT_TRUE(system_clock()->sleep_for(Duration::zero()));
}

TEST(SystemClock, FarDeadlineWaitsForThePredicate) {
  auto clock = system_clock();
  std::mutex mu;
  std::condition_variable_any cv;
  bool ready = false;
  bool result = false;
  std::thread waiter([&] {
    std::unique_lock lk(mu);
    // No later time point exists, so the predicate is what ends this wait.
    result = clock->wait_until(lk, cv, TimePoint::max(), [&] { return ready; });
  });
  {
    std::lock_guard lk(mu);
    ready = true;
  }
  cv.notify_all();
  waiter.join();
  EXPECT_TRUE(result);
}

}  // namespace
}  // namespace porvale::engine

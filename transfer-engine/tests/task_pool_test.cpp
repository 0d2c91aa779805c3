#include "porvale/engine/task_pool.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace porvale::engine {
namespace {

TEST(TaskPool, RunsTasksConcurrentlyOnItsWorkers) {
  TaskPool pool(3);
  EXPECT_EQ(pool.size(), 3u);
  // Three tasks that each wait for the other two: they finish only if all three run at once.
  std::latch all_running(3);
  std::mutex mu;
  std::set<std::thread::id> threads;
  std::vector<std::future<void>> done;
  for (int i = 0; i < 3; ++i) {
    auto p = std::make_shared<std::promise<void>>();
    done.push_back(p->get_future());
    pool.spawn([&, p] {
      all_running.arrive_and_wait();
      std::lock_guard lk(mu);
      threads.insert(std::this_thread::get_id());
      p->set_value();
    });
  }
  for (auto& f : done) f.wait();
  EXPECT_EQ(threads.size(), 3u);
}

// Waits until every worker of the pool waits for a task.
void until_all_idle(TaskPool& pool) {
  while (pool.idle() != pool.size()) std::this_thread::yield();
}

// Tasks that come one after another go to the worker that went idle last, not to each
// worker in turn: a selection sent one command a file keeps to one warm worker.
TEST(TaskPool, TasksOneAfterAnotherKeepToTheWorkerIdleLast) {
  TaskPool pool(4);
  ASSERT_EQ(pool.size(), 4u);
  until_all_idle(pool);
  std::set<std::thread::id> threads;
  for (int i = 0; i < 12; ++i) {
    std::promise<std::thread::id> ran;
    pool.spawn([&ran] { ran.set_value(std::this_thread::get_id()); });
    threads.insert(ran.get_future().get());
    until_all_idle(pool);
  }
  EXPECT_EQ(threads.size(), 1u);
}

TEST(TaskPool, DestructionFinishesQueuedTasks) {
  std::atomic<int> ran{0};
  {
    TaskPool pool(1);
    for (int i = 0; i < 100; ++i) pool.spawn([&] { ++ran; });
    pool.spawn([&] { ran += 1000; });
  }
  EXPECT_EQ(ran.load(), 1100);
}

TEST(TaskPool, ThrowingTaskLeavesTheWorkerRunning) {
  std::atomic<int> ran{0};
  {
    TaskPool pool(0);  // at least one worker
    EXPECT_EQ(pool.size(), 1u);
    pool.spawn([] { throw std::runtime_error("boom"); });
    pool.spawn([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 1);
}

// A task held by a call that nobody waits for any more, and the worker that runs it.
struct HeldTask {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<TaskPool::Worker*> started;
  std::future<TaskPool::Worker*> worker = started.get_future();
  std::promise<void> ended;
  std::future<void> done = ended.get_future();

  void spawn_on(TaskPool& pool) {
    pool.spawn([this] {
      started.set_value(TaskPool::this_worker());
      released.wait();
      ended.set_value();
    });
  }
};

// Whether `future` is ready within a generous limit (a failure, not a measure of speed).
template <class F>
bool ready_soon(F& future) {
  return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// Waits until `pool` has exactly `count` workers out of their seats.
bool unseated_soon(TaskPool& pool, std::size_t count) {
  for (int i = 0; i < 2000; ++i) {
    if (pool.unseated() == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Workers held by calls nobody waits for give up their seats: the tasks queued behind them
// run on new workers, the pool keeps its size, and the held workers leave once their tasks
// return, so the pool settles back to its own workers.
TEST(TaskPool, AHeldWorkerGivesUpItsSeatAndLeavesWhenItsTaskReturns) {
  TaskPool pool(2);
  ASSERT_EQ(pool.size(), 2u);
  HeldTask held[2];
  for (auto& h : held) h.spawn_on(pool);
  TaskPool::Worker* workers[2] = {held[0].worker.get(), held[1].worker.get()};
  ASSERT_NE(workers[0], nullptr);
  ASSERT_NE(workers[0], workers[1]);
  EXPECT_EQ(TaskPool::this_worker(), nullptr) << "the test's own thread is no worker";

  std::promise<void> queued;
  auto queued_ran = queued.get_future();
  pool.spawn([&queued] { queued.set_value(); });
  EXPECT_EQ(queued_ran.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  EXPECT_TRUE(TaskPool::give_up_seat(workers[0]));
  EXPECT_TRUE(TaskPool::give_up_seat(workers[0])) << "a seat is given up once";
  ASSERT_TRUE(ready_soon(queued_ran)) << "the queued task waited for the held worker";
  EXPECT_TRUE(TaskPool::give_up_seat(workers[1]));
  EXPECT_EQ(pool.unseated(), 2u);
  EXPECT_EQ(pool.size(), 2u);

  // Two tasks at once still find two workers while both held ones hang.
  std::latch both(2);
  std::promise<void> p0, p1;
  auto f0 = p0.get_future(), f1 = p1.get_future();
  pool.spawn([&] { both.arrive_and_wait(); p0.set_value(); });
  pool.spawn([&] { both.arrive_and_wait(); p1.set_value(); });
  ASSERT_TRUE(ready_soon(f0) && ready_soon(f1));

  for (auto& h : held) h.release.set_value();
  for (auto& h : held) ASSERT_TRUE(ready_soon(h.done));
  ASSERT_TRUE(unseated_soon(pool, 0));
  // Back to its own two workers: both idle, none more.
  for (int i = 0; i < 2000 && pool.idle() != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(pool.idle(), 2u);
}

// No more workers leave their seats than the pool has seats: a worker held beyond that
// keeps its seat, gets its stand-in once a held one returns, and keeps its seat for good
// when its own call returns first.
TEST(TaskPool, HeldWorkersBeyondThePoolsSizeKeepTheirSeatsUntilOneReturns) {
  TaskPool pool(1);
  HeldTask first, second, third;
  first.spawn_on(pool);
  TaskPool::Worker* w1 = first.worker.get();
  ASSERT_TRUE(TaskPool::give_up_seat(w1));
  second.spawn_on(pool);
  TaskPool::Worker* w2 = second.worker.get();
  EXPECT_NE(w1, w2);
  EXPECT_FALSE(TaskPool::give_up_seat(w2)) << "one seat, one worker out of it at most";
  EXPECT_EQ(pool.unseated(), 1u);

  // Queued behind the held second worker.
  third.spawn_on(pool);
  EXPECT_EQ(third.worker.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  // The first one's call returns: it leaves, and the second worker gets its stand-in.
  first.release.set_value();
  ASSERT_TRUE(ready_soon(third.worker)) << "the held worker at the limit got no stand-in";
  TaskPool::Worker* w3 = third.worker.get();
  EXPECT_EQ(pool.unseated(), 1u);

  // The third is held too, now at the limit; its call returns before a seat frees up:
  // it keeps its seat and runs the next task.
  EXPECT_FALSE(TaskPool::give_up_seat(w3));
  third.release.set_value();
  ASSERT_TRUE(ready_soon(third.done));
  std::promise<TaskPool::Worker*> next;
  auto next_worker = next.get_future();
  pool.spawn([&next] { next.set_value(TaskPool::this_worker()); });
  ASSERT_TRUE(ready_soon(next_worker));
  EXPECT_EQ(next_worker.get(), w3);

  second.release.set_value();
  ASSERT_TRUE(ready_soon(second.done));
  EXPECT_TRUE(unseated_soon(pool, 0));
}

}  // namespace
}  // namespace porvale::engine

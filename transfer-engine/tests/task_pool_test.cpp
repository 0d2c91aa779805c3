#include "porvale/engine/task_pool.hpp"

#include <atomic>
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

}  // namespace
}  // namespace porvale::engine

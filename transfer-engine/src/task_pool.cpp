#include "porvale/engine/task_pool.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace porvale::engine {

TaskPool::TaskPool(std::size_t workers) : wanted_(std::max<std::size_t>(workers, 1)) {
  threads_.reserve(wanted_);
  for (std::size_t i = 0; i < wanted_; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
      // A process or thread limit: the pool works with the workers it has.
      start_error_ = e.code().value();
      break;
    }
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    // Told under the lock: a worker leaves the list (and its stack) only under it.
    for (Idle* w : idle_) w->cv.notify_one();
  }
  for (auto& t : threads_) t.join();
}

void TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lk(mu_);
  if (idle_.empty()) {
    queue_.push_back(std::move(task));
    return;
  }
  Idle* w = idle_.back();
  idle_.pop_back();
  w->task.emplace(std::move(task));
  // Told under the lock: the worker cannot leave its wait (and its stack) before.
  w->cv.notify_one();
}

std::size_t TaskPool::idle() {
  std::lock_guard lk(mu_);
  return idle_.size();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lk(mu_);
      if (!queue_.empty()) {
        task = std::move(queue_.front());
        queue_.pop_front();
      } else {
        // Stopping drains the queue first: every task spawned before (or by a task during)
        // the pool's end still runs.
        if (stopping_) return;
        Idle self;
        idle_.push_back(&self);
        self.cv.wait(lk, [&] { return self.task.has_value() || stopping_; });
        if (!self.task) {
          std::erase(idle_, &self);
          continue;
        }
        task = std::move(*self.task);
      }
    }
    // A task that throws must not take its worker with it.
    try {
      task();
    } catch (...) {
    }
  }
}

}  // namespace porvale::engine

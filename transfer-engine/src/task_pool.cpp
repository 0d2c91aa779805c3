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
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
      // Stopping drains the queue first: every task spawned before (or by a task during)
      // the pool's end still runs.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task that throws must not take its worker with it.
    try {
      task();
    } catch (...) {
    }
  }
}

}  // namespace porvale::engine

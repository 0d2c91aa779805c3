// A fixed pool of worker threads for page commands and other tasks. Each task runs
// synchronously on one worker. Destroying the pool finishes queued tasks and joins. When
// the system refuses a thread (a process or thread limit), the pool has the workers made
// until then, which may be none: its owner checks size() before it relies on it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace porvale::engine {

class TaskPool {
 public:
  explicit TaskPool(std::size_t workers);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);
  // The workers made, and how many were asked for.
  [[nodiscard]] std::size_t size() const { return threads_.size(); }
  [[nodiscard]] std::size_t wanted() const { return wanted_; }
  // The errno of the thread the system refused, or 0.
  [[nodiscard]] int start_error() const { return start_error_; }

 private:
  void work();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::size_t wanted_ = 1;
  int start_error_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace porvale::engine

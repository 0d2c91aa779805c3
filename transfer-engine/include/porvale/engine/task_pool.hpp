// A fixed pool of worker threads for page commands and other tasks. Each task runs
// synchronously on one worker. A task goes to the worker that went idle last (its caches
// and its processor still warm), so tasks that come one after another, as the commands of
// a selection sent file by file, keep to one worker instead of waking each of the pool's
// in turn; with none idle it waits in the queue for the first worker done. Destroying the
// pool finishes queued tasks and joins. When the system refuses a thread (a process or
// thread limit), the pool has the workers made until then, which may be none: its owner
// checks size() before it relies on it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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
  // The workers waiting for a task now.
  [[nodiscard]] std::size_t idle();
  // The errno of the thread the system refused, or 0.
  [[nodiscard]] int start_error() const { return start_error_; }

 private:
  // A worker waiting for a task, on its own stack while it waits.
  struct Idle {
    std::condition_variable cv;
    std::optional<std::function<void()>> task;
  };
  void work();
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  std::vector<Idle*> idle_;  // the last to go idle at the back
  bool stopping_ = false;
  std::size_t wanted_ = 1;
  int start_error_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace porvale::engine

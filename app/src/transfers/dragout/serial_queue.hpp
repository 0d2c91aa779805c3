// A queue that runs its jobs one at a time, in the order they were added, on a thread of
// its own. The drag-out queue is the process's one instance for writing promised files:
// every dropped Object of every drag is downloaded on it, strictly one after another, so
// the page always sees one Object's start and end before the next one starts.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace porvale::app::transfers::dragout {

class SerialQueue {
 public:
  explicit SerialQueue(std::string name);
  // Runs the jobs still queued, then ends the thread.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Queues a job; it runs after every job queued before it has returned. Any thread.
  void push(std::function<void()> job);
  [[nodiscard]] const std::string& name() const { return name_; }
  // Whether the calling thread is this queue's thread.
  [[nodiscard]] bool on_queue() const { return std::this_thread::get_id() == worker_.get_id(); }

 private:
  void run();

  std::string name_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

inline constexpr const char* kDragOutQueueName = "dev.porvale.drag-out";

// The drag-out queue: made on first use, kept until the process ends.
SerialQueue& drag_out_queue();

}  // namespace porvale::app::transfers::dragout

#include "transfers/dragout/serial_queue.hpp"

#include <utility>

namespace porvale::app::transfers::dragout {

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)), worker_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void SerialQueue::push(std::function<void()> job) {
  {
    std::lock_guard lk(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void SerialQueue::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left to run
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A job that throws must not end the queue for the jobs behind it.
    try {
      job();
    } catch (...) {
    }
  }
}

SerialQueue& drag_out_queue() {
  // Never destroyed: a write may still be running when the process ends.
  static SerialQueue* const queue = new SerialQueue(kDragOutQueueName);
  return *queue;
}

}  // namespace porvale::app::transfers::dragout

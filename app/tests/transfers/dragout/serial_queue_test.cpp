// The serial queue: jobs run one at a time in the order they were queued, a job that
// throws does not end the queue, and the drag-out queue is one for the whole process.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "transfers/dragout/file_promise.hpp"
#include "transfers/dragout/serial_queue.hpp"

namespace porvale::app::transfers::dragout {
namespace {

class Trace {
 public:
  void add(std::string step) {
    std::lock_guard lk(mu_);
    steps_.push_back(std::move(step));
  }
  std::vector<std::string> steps() {
    std::lock_guard lk(mu_);
    return steps_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> steps_;
};

TEST(SerialQueueTest, RunsJobsOneAtATimeInQueueOrder) {
  Trace trace;
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::promise<void> first_started;
  {
    SerialQueue queue("test");
    queue.push([&] {
      trace.add("start 1");
      first_started.set_value();
      open.wait();  // the second job would start now if the queue ran jobs side by side
      trace.add("end 1");
    });
    queue.push([&] { throw std::runtime_error("a job that fails"); });
    for (int i = 2; i <= 4; ++i) {
      queue.push([&trace, i] {
        trace.add("start " + std::to_string(i));
        trace.add("end " + std::to_string(i));
      });
    }
    first_started.get_future().wait();
    EXPECT_EQ(trace.steps(), std::vector<std::string>{"start 1"});
    gate.set_value();
  }  // the queue runs what is left before it ends
  EXPECT_EQ(trace.steps(), (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2", "start 3", "end 3",
                                                     "start 4", "end 4"}));
}

TEST(SerialQueueTest, TheDragOutQueueIsOneForTheProcess) {
  SerialQueue& queue = drag_out_queue();
  EXPECT_EQ(&queue, &drag_out_queue());
  EXPECT_EQ(&queue, &FilePromise::operation_queue());
  EXPECT_EQ(queue.name(), "dev.porvale.drag-out");
  std::promise<bool> on_queue;
  queue.push([&] { on_queue.set_value(queue.on_queue()); });
  EXPECT_TRUE(on_queue.get_future().get());
  EXPECT_FALSE(queue.on_queue());
}

}  // namespace
}  // namespace porvale::app::transfers::dragout

#include "porvale/engine/task_pool.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace porvale::engine {

struct TaskPool::Worker {
  // Held: in its seat. WantsOut: held by a call nobody waits for, at the limit of workers
  // out of their seats. Given: a new worker has its seat; it leaves once its task returns.
  enum class Seat { Held, WantsOut, Given };

  TaskPool* pool = nullptr;
  // While idle: the task handed to it, and its wake-up.
  std::condition_variable cv;
  std::optional<std::function<void()>> task;
  Seat seat = Seat::Held;
  bool left = false;  // its thread has returned from work(), or is about to
  std::thread thread;
};

namespace {

thread_local TaskPool::Worker* current_worker = nullptr;

}  // namespace

TaskPool::TaskPool(std::size_t workers) : wanted_(std::max<std::size_t>(workers, 1)) {
  std::lock_guard lk(mu_);
  for (std::size_t i = 0; i < wanted_; ++i) {
    // A process or thread limit: the pool works with the workers it has.
    if (const int refused = add_worker_locked(); refused != 0) {
      start_error_ = refused;
      break;
    }
  }
  seats_ = workers_.size();
}

TaskPool::~TaskPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    // Told under the lock: a worker leaves the idle list only under it.
    for (Worker* w : idle_) w->cv.notify_one();
    for (Worker& w : workers_)
      if (w.thread.joinable()) threads.push_back(std::move(w.thread));
  }
  for (auto& t : threads) t.join();
}

int TaskPool::add_worker_locked() {
  try {
    workers_.emplace_back();
    Worker& w = workers_.back();
    w.pool = this;
    w.thread = std::thread([this, &w] { work(&w); });
    return 0;
  } catch (const std::system_error& e) {
    workers_.pop_back();
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
}

std::vector<std::thread> TaskPool::take_left_locked() {
  std::vector<std::thread> left;
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->left) {
      if (it->thread.joinable()) left.push_back(std::move(it->thread));
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  return left;
}

void TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lk(mu_);
  if (idle_.empty()) {
    queue_.push_back(std::move(task));
    return;
  }
  Worker* w = idle_.back();
  idle_.pop_back();
  w->task.emplace(std::move(task));
  // Told under the lock: the worker cannot leave its wait before.
  w->cv.notify_one();
}

std::size_t TaskPool::idle() {
  std::lock_guard lk(mu_);
  return idle_.size();
}

std::size_t TaskPool::unseated() {
  std::lock_guard lk(mu_);
  return unseated_;
}

TaskPool::Worker* TaskPool::this_worker() { return current_worker; }

bool TaskPool::unseat_locked(Worker* worker) {
  if (worker->seat == Worker::Seat::Given) return true;
  if (worker->seat == Worker::Seat::WantsOut || stopping_) return false;
  if (unseated_ >= seats_) {
    worker->seat = Worker::Seat::WantsOut;
    waiting_to_leave_.push_back(worker);
    return false;
  }
  if (add_worker_locked() != 0) return false;
  worker->seat = Worker::Seat::Given;
  ++unseated_;
  return true;
}

bool TaskPool::give_up_seat(Worker* worker) {
  if (!worker) return false;
  TaskPool& pool = *worker->pool;
  bool given = false;
  std::vector<std::thread> left;
  {
    std::lock_guard lk(pool.mu_);
    given = pool.unseat_locked(worker);
    left = pool.take_left_locked();
  }
  // They have returned from their work, or are about to: the joins are immediate.
  for (auto& t : left) t.join();
  return given;
}

void TaskPool::work(Worker* self) {
  current_worker = self;
  std::unique_lock lk(mu_);
  for (;;) {
    std::function<void()> task;
    if (!queue_.empty()) {
      task = std::move(queue_.front());
      queue_.pop_front();
    } else {
      // Stopping drains the queue first: every task spawned before (or by a task during)
      // the pool's end still runs.
      if (stopping_) break;
      idle_.push_back(self);
      self->cv.wait(lk, [&] { return self->task.has_value() || stopping_; });
      if (!self->task) {
        std::erase(idle_, self);
        continue;
      }
      task = std::move(*self->task);
      self->task.reset();
    }
    lk.unlock();
    // A task that throws must not take its worker with it.
    try {
      task();
    } catch (...) {
    }
    task = nullptr;  // what it holds goes before the lock is taken again
    lk.lock();
    if (self->seat == Worker::Seat::Given) {
      // Its seat has a worker of its own: this one leaves, and a worker still held at the
      // limit may now give up its seat.
      --unseated_;
      while (!waiting_to_leave_.empty()) {
        Worker* next = waiting_to_leave_.front();
        waiting_to_leave_.erase(waiting_to_leave_.begin());
        next->seat = Worker::Seat::Held;
        if (unseat_locked(next)) break;
      }
      break;
    }
    if (self->seat == Worker::Seat::WantsOut) {
      // Its call returned before a seat came free: it stays.
      std::erase(waiting_to_leave_, self);
      self->seat = Worker::Seat::Held;
    }
  }
  self->left = true;
}

}  // namespace porvale::engine

// A fixed pool of worker threads for page commands and other tasks. Each task runs
// synchronously on one worker. A task goes to the worker that went idle last (its caches
// and its processor still warm), so tasks that come one after another, as the commands of
// a selection sent file by file, keep to one worker instead of waking each of the pool's
// in turn; with none idle it waits in the queue for the first worker done. Destroying the
// pool finishes queued tasks and joins. When the system refuses a thread (a process or
// thread limit), the pool has the workers made until then, which may be none: its owner
// checks size() before it relies on it.
//
// A worker held by a call whose answer nobody waits for any more (a request of a session
// that has ended, which the device may never answer) can give up its seat: a new worker
// takes the seat, so the pool keeps its size for the work still to come, and the held
// worker leaves the pool once its task returns. At most as many workers as the pool has
// seats are out of their seats at once; a worker held beyond that keeps its seat until one
// of those returns, and the pool runs with a worker fewer meanwhile.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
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
  [[nodiscard]] std::size_t size() const { return seats_; }
  [[nodiscard]] std::size_t wanted() const { return wanted_; }
  // The workers waiting for a task now.
  [[nodiscard]] std::size_t idle();
  // The errno of the thread the system refused, or 0.
  [[nodiscard]] int start_error() const { return start_error_; }
  // Workers that gave up their seat and whose task has not returned yet.
  [[nodiscard]] std::size_t unseated();

  struct Worker;
  // The worker the calling thread is, or null on a thread of no pool.
  [[nodiscard]] static Worker* this_worker();
  // `worker`, running a task now, is held by a call nobody waits for: a new worker takes
  // its seat. False when it keeps its seat: the pool is at its limit of workers out of
  // their seats (it gets a stand-in as soon as one of them returns, if it is still held),
  // the pool is ending, or the system refused the thread. Only while `worker` runs the
  // task that is held: the caller keeps that task from returning meanwhile.
  static bool give_up_seat(Worker* worker);

 private:
  void work(Worker* self);
  // A new worker; 0, or the system's error code when it refused the thread. Under mu_.
  int add_worker_locked();
  // Takes the threads of workers that have left, for joining without the lock. Under mu_.
  std::vector<std::thread> take_left_locked();
  bool unseat_locked(Worker* worker);

  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  std::vector<Worker*> idle_;  // the last to go idle at the back
  std::list<Worker> workers_;  // every worker whose thread has not been joined
  std::vector<Worker*> waiting_to_leave_;  // held workers still seated at the limit, oldest first
  std::size_t unseated_ = 0;
  bool stopping_ = false;
  std::size_t wanted_ = 1;
  std::size_t seats_ = 0;
  int start_error_ = 0;
};

}  // namespace porvale::engine

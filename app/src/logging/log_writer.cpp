/*
 * Carries log lines from the threads that log to one thread that consumes them, so that a slow
 * consumer does not hold up a caller. start_log_writer builds the State, runs its loop on a new
 * thread and splits the access: the writer only pushes to the queue, the guard stops, joins and
 * reports. flush() and the loop meet through the processed count, the waiter count and the
 * condition variable.
 */
#include "logging/log_writer.hpp"

#include <pthread.h>

#include <system_error>

namespace porvale::app::logging {

struct LogWriterGuard::State {
  std::shared_ptr<LineQueue> queue;
  LineConsumer consumer;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> processed{0};
  std::atomic<int> flush_waiters{0};
  std::mutex mu;
  std::condition_variable cv;
  std::thread thread;
  int start_error = 0;  // why the thread could not be made

  void run() {
    while (auto line = queue->pop_wait(stop)) {
      consumer(*line);
      processed.fetch_add(1, std::memory_order_seq_cst);
      // The line is counted before the waiters are looked at, and flush() registers before it
      // reads the count, so at least one side sees the other. Taking the lock keeps the notice
      // from falling between a waiter's check and its sleep.
      if (flush_waiters.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard lk(mu);
        cv.notify_all();
      }
    }
    std::lock_guard lk(mu);
    cv.notify_all();
  }
};

bool NonBlockingWriter::write(std::string line) const { return queue_->try_push(std::move(line)); }

LogWriterGuard::LogWriterGuard(LogWriterGuard&&) noexcept = default;

LogWriterGuard& LogWriterGuard::operator=(LogWriterGuard&& other) noexcept {
  if (this != &other) {
    // The thread held so far is joined first: destroying a std::thread that is still joinable ends
    // the process.
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

LogWriterGuard::~LogWriterGuard() { stop(); }

void LogWriterGuard::stop() {
  if (!state_) return;
  state_->stop.store(true, std::memory_order_seq_cst);
  state_->queue->wake();
  if (state_->thread.joinable()) state_->thread.join();
  state_.reset();
}

void LogWriterGuard::flush() const {
  if (!state_) return;
  const std::uint64_t target = state_->queue->accepted();
  state_->flush_waiters.fetch_add(1, std::memory_order_seq_cst);
  {
    std::unique_lock lk(state_->mu);
    state_->cv.wait(lk, [&] {
      return state_->processed.load(std::memory_order_seq_cst) >= target ||
             state_->stop.load(std::memory_order_seq_cst);
    });
  }
  state_->flush_waiters.fetch_sub(1, std::memory_order_seq_cst);
}

bool LogWriterGuard::running() const { return state_ && state_->thread.joinable(); }

int LogWriterGuard::start_error() const { return state_ ? state_->start_error : 0; }

std::uint64_t LogWriterGuard::dropped() const { return state_ ? state_->queue->dropped() : 0; }

std::pair<NonBlockingWriter, LogWriterGuard> start_log_writer(LineConsumer consumer, std::size_t capacity) {
  auto state = std::make_shared<LogWriterGuard::State>();
  state->queue = std::make_shared<LineQueue>(capacity);
  state->consumer = std::move(consumer);
  try {
    // The thread holds a bare pointer to the State; it stays valid because stop() joins before it
    // lets the State go.
    state->thread = std::thread([s = state.get()] { s->run(); });
    pthread_setname_np(state->thread.native_handle(), "porvale-log");
  } catch (const std::system_error& e) {
    // No writer (a process or thread limit): nothing would ever take the lines, so
    // nothing waits for them; start-up sees it through running().
    state->start_error = e.code().value();
    state->stop.store(true, std::memory_order_seq_cst);
  }
  NonBlockingWriter writer(state->queue);
  return {std::move(writer), LogWriterGuard(std::move(state))};
}

}  // namespace porvale::app::logging

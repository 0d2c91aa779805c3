// The non-blocking log writer: a LineQueue and the one thread that hands each queued
// line to its destination (the LogSink). LogWriterGuard owns the thread: while it
// lives the writer runs; destroying it writes what is still queued and joins.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "logging/line_queue.hpp"

namespace porvale::app::logging {

using LineConsumer = std::function<void(const std::string& line)>;

// The producer end, shared by the logger.
class NonBlockingWriter {
 public:
  explicit NonBlockingWriter(std::shared_ptr<LineQueue> queue) : queue_(std::move(queue)) {}
  // Queues the line; false when it was dropped. Never waits.
  bool write(std::string line) const;
  [[nodiscard]] std::uint64_t dropped() const { return queue_->dropped(); }

 private:
  std::shared_ptr<LineQueue> queue_;
};

class LogWriterGuard {
 public:
  LogWriterGuard() = default;
  LogWriterGuard(LogWriterGuard&&) noexcept;
  LogWriterGuard& operator=(LogWriterGuard&&) noexcept;
  ~LogWriterGuard();

  // Waits until every line queued before the call has been handed over (tests, shutdown).
  void flush() const;
  [[nodiscard]] std::uint64_t dropped() const;
  // Whether the writer thread runs; when the system refused to make it, the errno why.
  [[nodiscard]] bool running() const;
  [[nodiscard]] int start_error() const;

  struct State;

 private:
  friend std::pair<NonBlockingWriter, LogWriterGuard> start_log_writer(LineConsumer, std::size_t);
  explicit LogWriterGuard(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void stop();
  std::shared_ptr<State> state_;
};

// Starts the writer thread ("porvale-log") in front of `consumer`. A thread the system
// refuses leaves a guard that is not running() and a writer whose lines go nowhere.
std::pair<NonBlockingWriter, LogWriterGuard> start_log_writer(LineConsumer consumer,
                                                              std::size_t capacity = kLogQueueCapacity);

}  // namespace porvale::app::logging

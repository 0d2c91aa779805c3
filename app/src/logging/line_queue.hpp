// The lossy bounded queue in front of the log writer thread: many producers, one
// consumer, no locks. A push onto a full queue drops the line and counts it; a push
// never waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace porvale::app::logging {

inline constexpr std::size_t kLogQueueCapacity = 128'000;

class LineQueue {
 public:
  explicit LineQueue(std::size_t capacity = kLogQueueCapacity);
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;
  ~LineQueue();

  // False (and the line counted as dropped) when the queue is full or closed.
  bool try_push(std::string line);
  std::optional<std::string> try_pop();

  [[nodiscard]] std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

  // Consumer side: the next line, waiting for one while the queue is empty; nothing
  // once `stop` is set and the queue is empty. Whoever sets `stop` calls wake().
  std::optional<std::string> pop_wait(const std::atomic<bool>& stop);
  void wake();

  // Lines accepted so far (pushes that found room).
  [[nodiscard]] std::uint64_t accepted() const { return head_.load(std::memory_order_seq_cst); }

 private:
  struct Cell;
  std::size_t capacity_;
  std::unique_ptr<Cell[]> cells_;
  alignas(64) std::atomic<std::uint64_t> head_{0};  // next push position
  alignas(64) std::atomic<std::uint64_t> tail_{0};  // next pop position
  alignas(64) std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint32_t> epoch_{0};
  std::atomic<bool> sleeping_{false};
};

}  // namespace porvale::app::logging

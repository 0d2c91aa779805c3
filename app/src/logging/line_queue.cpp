#include "logging/line_queue.hpp"

namespace porvale::app::logging {

// A slot of the ring. `seq` tells whose turn it is: equal to the push position when
// the slot is free for that push, position + 1 once the line is in it.
struct LineQueue::Cell {
  std::atomic<std::uint64_t> seq{0};
  std::string line;
};

LineQueue::LineQueue(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity), cells_(std::make_unique<Cell[]>(capacity_)) {
  for (std::size_t i = 0; i < capacity_; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
}

LineQueue::~LineQueue() = default;

bool LineQueue::try_push(std::string line) {
  std::uint64_t pos = head_.load(std::memory_order_relaxed);
  Cell* cell = nullptr;
  for (;;) {
    cell = &cells_[pos % capacity_];
    const std::uint64_t seq = cell->seq.load(std::memory_order_acquire);
    const auto dif = static_cast<std::int64_t>(seq - pos);
    if (dif == 0) {
      if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
    } else if (dif < 0) {
      dropped_.fetch_add(1, std::memory_order_relaxed);  // full: the line is lost
      return false;
    } else {
      pos = head_.load(std::memory_order_relaxed);
    }
  }
  cell->line = std::move(line);
  cell->seq.store(pos + 1, std::memory_order_release);
  // Pairs with the fence in pop_wait: either the sleeping writer is seen here, or the
  // writer's second look finds this line.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (sleeping_.load(std::memory_order_relaxed)) wake();
  return true;
}

std::optional<std::string> LineQueue::try_pop() {
  const std::uint64_t pos = tail_.load(std::memory_order_relaxed);
  Cell& cell = cells_[pos % capacity_];
  const std::uint64_t seq = cell.seq.load(std::memory_order_acquire);
  if (seq != pos + 1) return std::nullopt;
  tail_.store(pos + 1, std::memory_order_relaxed);
  std::string line = std::move(cell.line);
  cell.line = std::string();
  cell.seq.store(pos + capacity_, std::memory_order_release);
  return line;
}

std::optional<std::string> LineQueue::pop_wait(const std::atomic<bool>& stop) {
  for (;;) {
    if (auto line = try_pop()) return line;
    const std::uint32_t seen = epoch_.load(std::memory_order_acquire);
    sleeping_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (auto line = try_pop()) {
      sleeping_.store(false, std::memory_order_relaxed);
      return line;
    }
    if (stop.load(std::memory_order_seq_cst)) {
      sleeping_.store(false, std::memory_order_relaxed);
      // A push may still be finishing its slot; take whatever has landed.
      return try_pop();
    }
    epoch_.wait(seen, std::memory_order_acquire);
    sleeping_.store(false, std::memory_order_relaxed);
  }
}

void LineQueue::wake() {
  epoch_.fetch_add(1, std::memory_order_seq_cst);
  epoch_.notify_all();
}

}  // namespace porvale::app::logging

// A shared cancellation token: copies share one flag, set once and never cleared.
#pragma once

#include <atomic>
#include <memory>

#include "porvale/engine/error.hpp"

namespace porvale::engine {

class Cancel {
 public:
  Cancel() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  void cancel() const { flag_->store(true, std::memory_order_relaxed); }
  [[nodiscard]] bool is_cancelled() const { return flag_->load(std::memory_order_relaxed); }
  // Fails with "Transfer cancelled" once the flag is set.
  [[nodiscard]] Status check() const {
    if (is_cancelled()) return fail(EngineError::Cancelled{});
    return {};
  }
  // Identity: two tokens are the same when they share the flag.
  [[nodiscard]] bool same_as(const Cancel& other) const { return flag_ == other.flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace porvale::engine

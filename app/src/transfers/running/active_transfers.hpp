// The running transfers' cancellation tokens: every transfer registers the Cancel of its
// own Device handle with a CancelGuard for as long as it runs, and "cancel_transfer"
// trips every registered token at once.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "porvale/engine/cancel.hpp"
#include "porvale/engine/device.hpp"
#include "porvale/engine/log.hpp"

namespace porvale::app::transfers {

// The argument key under which commands receive the registry.
inline constexpr const char* kActiveKey = "active";

class ActiveTransfers {
 public:
  // Appends a copy of the token (sharing its flag).
  void add(const engine::Cancel& token);
  // Removes every entry that is this very token (by identity), keeping the others' order.
  void remove(const engine::Cancel& token);
  // Under the lock: when any token is registered, logs "the user asked to stop {}
  // running Transfer(s)" and sets every token. Entries stay until their guards end.
  void cancel_all(engine::Logger& logger);
  // At exit: sets every registered token, and every token registered from now on at once,
  // so no transfer outlives the window. Logs the count when any was running.
  void stop_for_exit(engine::Logger& logger);
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::vector<engine::Cancel> tokens_;
  bool exiting_ = false;
};

// Keeps one transfer's token registered until the guard ends; a guard moved from
// registers nothing.
class CancelGuard {
 public:
  CancelGuard(std::shared_ptr<ActiveTransfers> registry, engine::Cancel cancel);
  ~CancelGuard();
  CancelGuard(CancelGuard&& other) noexcept;
  CancelGuard(const CancelGuard&) = delete;
  CancelGuard& operator=(const CancelGuard&) = delete;
  CancelGuard& operator=(CancelGuard&&) = delete;

 private:
  std::shared_ptr<ActiveTransfers> registry_;
  engine::Cancel cancel_;
};

// "cancel_transfer": trips every registered token; answers null and never fails.
void cancel_transfer(ActiveTransfers& active, engine::Logger& logger);

// At exit, once the running work has been waited for: removes the hidden scratch files of
// the downloads that are still running (cut off by the exit's limit), logging how many.
void remove_abandoned_scratch_files(const engine::Env& env);

}  // namespace porvale::app::transfers

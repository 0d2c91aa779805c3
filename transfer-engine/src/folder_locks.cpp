#include "porvale/engine/folder_locks.hpp"

#include <chrono>

namespace porvale::engine {
namespace {

// How often a waiting upload looks at its Cancel.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);
// The protocol's handle for the root, as some callers pass it.
constexpr std::uint64_t kRootHandle = 0xFFFFFFFFu;

}  // namespace

FolderLocks::Held::~Held() {
  if (locks_) locks_->give_back(key_);
}

FolderLocks::Key FolderLocks::key(std::uint64_t storage_id, std::optional<std::uint64_t> folder) {
  const std::uint64_t f = folder.value_or(0);
  return {storage_id, f == kRootHandle ? 0 : f};
}

Result<FolderLocks::Held> FolderLocks::take(std::uint64_t storage_id, std::optional<std::uint64_t> folder,
                                            const Cancel& cancel) {
  const Key k = key(storage_id, folder);
  std::unique_lock lk(mu_);
  for (;;) {
    State& state = folders_[k];
    if (!state.held) {
      state.held = true;
      return Held(this, k, state.turns++);
    }
    if (cancel.is_cancelled()) return fail(EngineError::Cancelled{});
    freed_.wait_for(lk, kCancelPoll);
  }
}

std::uint64_t FolderLocks::turns(std::uint64_t storage_id, std::optional<std::uint64_t> folder) const {
  std::lock_guard lk(mu_);
  const auto found = folders_.find(key(storage_id, folder));
  return found == folders_.end() ? 0 : found->second.turns;
}

void FolderLocks::give_back(const Key& key) {
  {
    std::lock_guard lk(mu_);
    folders_[key].held = false;
  }
  freed_.notify_all();
}

}  // namespace porvale::engine

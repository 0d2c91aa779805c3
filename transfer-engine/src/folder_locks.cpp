/*
 * Gives out turns on device folders, one holder at a time for each key. A Held returns its turn
 * when destroyed, and the waiting takers share one condition variable. Turns are numbered per key,
 * which lets FolderNames tell whether another turn came between.
 */
#include "porvale/engine/folder_locks.hpp"

#include <chrono>
#include <limits>

#include "porvale/engine/root_folder.hpp"

namespace porvale::engine {
namespace {

// How often a waiting upload looks at its Cancel.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);

}  // namespace

FolderLocks::Held::~Held() {
  if (locks_) locks_->give_back(key_);
}

FolderLocks::Key FolderLocks::key(std::uint64_t storage_id, std::optional<std::uint64_t> folder) {
  return {storage_id, parent_number(folder)};
}

// The highest folder number stands for the tree, apart from the key of the root.
FolderLocks::Key FolderLocks::tree_key(std::uint64_t storage_id) {
  return {storage_id, std::numeric_limits<std::uint64_t>::max()};
}

Result<FolderLocks::Held> FolderLocks::take(std::uint64_t storage_id, std::optional<std::uint64_t> folder,
                                            const Cancel& cancel) {
  return take_key(key(storage_id, folder), cancel);
}

// If a wait fails, the turns already in `held` are given back as the vector is destroyed.
Result<std::vector<FolderLocks::Held>> FolderLocks::take_all(const std::set<Key>& folders, const Cancel& cancel) {
  // The root under either of its numbers is one turn, taken once and in its place.
  std::set<Key> keys;
  for (const Key& k : folders) keys.insert(key(k.first, k.second));
  std::vector<Held> held;
  held.reserve(keys.size());
  // A std::set runs in key order: every caller waits for the turns in the same order.
  for (const Key& k : keys) {
    auto turn = take_key(k, cancel);
    if (!turn) return fail(turn.error());
    held.push_back(std::move(*turn));
  }
  return held;
}

std::optional<FolderLocks::Held> FolderLocks::try_take(std::uint64_t storage_id, std::optional<std::uint64_t> folder) {
  const Key k = key(storage_id, folder);
  std::lock_guard lk(mu_);
  State& state = folders_[k];
  if (state.held) return std::nullopt;
  state.held = true;
  // The holder gets the count from before its own turn; turns() then reports one more.
  return Held(this, k, state.turns++);
}

Result<FolderLocks::Held> FolderLocks::take_key(const Key& k, const Cancel& cancel) {
  std::unique_lock lk(mu_);
  for (;;) {
    State& state = folders_[k];
    if (!state.held) {
      state.held = true;
      return Held(this, k, state.turns++);
    }
    // Looked at only while the folder is held: a free folder is granted even after a cancel.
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
  // Waiters for different folders share freed_, so waking just one could wake the wrong one.
  freed_.notify_all();
}

}  // namespace porvale::engine

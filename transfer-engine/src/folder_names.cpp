/*
 * Remembers the names in a device folder from one turn to the next, so a name can be found free
 * without a new listing. keep() stores a listing, added() extends it and moves it to the current
 * turn, and known_free() uses it only while the chain of turns is unbroken and its time has not
 * run out.
 */
#include "porvale/engine/folder_names.hpp"

#include <algorithm>

#include "porvale/engine/scratch.hpp"

namespace porvale::engine {

// Names kept in turn 4 serve turn 5 but not turn 6, as turn 5 did not carry them on.
bool FolderNames::trusted(const Kept& kept, const FolderLocks::Held& turn, TimePoint now, bool same_turn) {
  const bool next_turn = kept.turn + 1 == turn.turn();
  return (next_turn || (same_turn && kept.turn == turn.turn())) && now < kept.until;
}

void FolderNames::hold(Kept& kept, const std::string& name) {
  if (parse_scratch(name)) {
    kept.scratch.push_back(name);
  } else {
    kept.names.insert(name);
  }
}

// False means taken or simply not known, so it is no proof that the name exists.
bool FolderNames::known_free(const FolderLocks::Held& turn, TimePoint now, const std::string& name) const {
  std::lock_guard lk(mu_);
  const auto found = folders_.find(turn.key());
  if (found == folders_.end() || !trusted(found->second, turn, now, false)) return false;
  const Kept& kept = found->second;
  if (kept.names.contains(name)) return false;
  return std::none_of(kept.scratch.begin(), kept.scratch.end(),
                      [&](const std::string& s) { return s == name || scratch_kind(s, name); });
}

void FolderNames::keep(const FolderLocks::Held& turn, const std::vector<mtp::ObjectInfo>& listing, TimePoint started,
                       TimePoint ended) {
  Kept kept;
  kept.names.reserve(listing.size());
  // A folder holds its name as a file does, and is never a scratch copy whatever its name.
  for (const auto& o : listing) {
    if (o.is_folder()) {
      kept.names.insert(o.name);
    } else {
      hold(kept, o.name);
    }
  }
  kept.turn = turn.turn();
  // Counted from the start of the listing, since its first names are that old; a slow read is kept
  // longer.
  kept.until = started + std::max<Duration>(kKeptAtLeast, (ended - started) * kReadCostFactor);
  std::lock_guard lk(mu_);
  // Names no upload may trust any more are only memory.
  std::erase_if(folders_, [&](const auto& entry) { return entry.second.until <= ended; });
  folders_.insert_or_assign(turn.key(), std::move(kept));
}

void FolderNames::added(const FolderLocks::Held& turn, TimePoint now, const std::string& name) {
  std::lock_guard lk(mu_);
  const auto found = folders_.find(turn.key());
  if (found == folders_.end()) return;
  if (!trusted(found->second, turn, now, true)) {
    folders_.erase(found);
    return;
  }
  hold(found->second, name);
  found->second.turn = turn.turn();
}

void FolderNames::forget(const FolderLocks::Held& turn) {
  std::lock_guard lk(mu_);
  folders_.erase(turn.key());
}

}  // namespace porvale::engine

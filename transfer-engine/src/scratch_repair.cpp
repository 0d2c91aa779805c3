/*
 * Puts a device folder back in order after a replace was cut off between moving the original aside
 * and naming the new copy. repair_listing goes on only when a listing shows a stale backup;
 * repair_folder then takes the folder's turn, lists it afresh and has repair_interrupted_swaps
 * rename originals back. Changes that succeeded on the device are returned, and
 * apply_scratch_changes replays them on the caller's entries. sweep_stale_incoming is a separate
 * path that deletes leftover new copies. An upload still running in this process keeps its token
 * live, so its scratch Objects are left alone.
 */
#include "porvale/engine/scratch_repair.hpp"

#include <algorithm>
#include <set>

#include "porvale/engine/log.hpp"
#include "porvale/engine/object_requests.hpp"
#include "porvale/engine/scratch.hpp"

namespace porvale::engine {
namespace {

bool deleted(const Device& device, std::uint64_t handle) { return delete_object(device, handle).has_value(); }

bool renamed(const Device& device, std::uint64_t handle, const std::string& name) {
  return rename_object(device, handle, name).has_value();
}

std::optional<ScratchParts> stale_parts(const FolderObject& o, std::string_view marker) {
  if (o.is_folder) return std::nullopt;
  auto parts = parse_scratch(o.name);
  if (!parts || parts->marker != marker || LiveToken::is_live(parts->token)) return std::nullopt;
  return parts;
}

// The name a stale backup is to take back: its stem when whole; when cut, the one name that
// it and a stale new copy of the same replace were both made for.
std::optional<std::string> backup_target(const FolderObject& backup, const ScratchParts& parts,
                                         const std::vector<FolderObject>& objects) {
  if (parts.stem_whole) return std::string(parts.stem);
  std::optional<std::string> found;
  for (const auto& copy : objects) {
    auto c = stale_parts(copy, kIncomingPrefix);
    if (!c || c->token != parts.token) continue;
    auto joined = joined_target(backup.name, copy.name);
    if (!joined) continue;
    // Two different names fit, so neither is trusted and the backup stays as it is; the same name
    // found twice is no conflict.
    if (found && *found != *joined) return std::nullopt;
    found = std::move(joined);
  }
  return found;
}

}  // namespace

bool is_stale_scratch_name(std::string_view name) {
  auto parts = parse_scratch(name);
  return parts && !LiveToken::is_live(parts->token);
}

std::vector<ScratchChange> repair_interrupted_swaps(const Device& device, const std::vector<FolderObject>& objects) {
  std::vector<ScratchChange> changes;
  std::set<std::string, std::less<>> names;
  for (const auto& o : objects) names.insert(o.name);
  Logger& logger = device.env().log();
  for (const auto& backup : objects) {
    auto parts = stale_parts(backup, kOldPrefix);
    if (!parts) continue;
    const auto target = backup_target(backup, *parts, objects);
    // With the name taken, renaming would put a second Object of that name in the folder, so the
    // backup is left alone.
    if (!target || names.contains(*target)) continue;
    const std::string& name = *target;
    if (!renamed(device, backup.handle, name)) {
      log(logger, Level::Warn, kTransferTarget,
          "an earlier replace was interrupted mid-swap, and its original could not be given its name back",
          {{"file", backup.name}});
      // The new copy is kept too: a cut backup needs it to work out its name at the next attempt.
      continue;
    }
    log(logger, Level::Warn, kTransferTarget,
        "an earlier replace was interrupted mid-swap; the original is back under its name", {{"file", name}});
    // A second stale backup of the same name later in this loop now finds it taken.
    names.insert(name);
    changes.push_back({backup.handle, backup.name, name});
    for (const auto& copy : objects) {
      auto c = stale_parts(copy, kIncomingPrefix);
      // Sharing the token is not enough: the copy's name must be exactly the one this target
      // makes. It goes only now that the original is back.
      if (!c || c->token != parts->token || scratch_kind(copy.name, name) != kIncomingPrefix) continue;
      if (deleted(device, copy.handle)) changes.push_back({copy.handle, copy.name, std::nullopt});
    }
  }
  return changes;
}

std::vector<ScratchChange> sweep_stale_incoming(const Device& device, const std::vector<FolderObject>& objects) {
  // A cut backup's name lives partly in the new copy of its replace: that copy stays as
  // long as the backup waits for its name.
  std::set<std::string_view, std::less<>> waiting;
  for (const auto& o : objects) {
    if (auto b = stale_parts(o, kOldPrefix); b && !b->stem_whole) waiting.insert(b->token);
  }
  std::vector<ScratchChange> changes;
  for (const auto& o : objects) {
    const auto c = stale_parts(o, kIncomingPrefix);
    // A whole backup carries its full name in its stem, so its copy is not held back here.
    if (!c || waiting.contains(c->token) || !deleted(device, o.handle)) continue;
    log(device.env().log(), Level::Info, kTransferTarget, "removed a scratch copy an earlier upload left behind",
        {{"file", o.name}});
    changes.push_back({o.handle, o.name, std::nullopt});
  }
  return changes;
}

// Matches by handle, since names are what changed. With changes {7 to "a.txt"} and {9, no name},
// entry 7 is renamed, entry 9 erased, and the result is 1: renames are not counted.
std::size_t apply_scratch_changes(std::vector<FileEntry>& entries, const std::vector<ScratchChange>& changes) {
  std::size_t removed = 0;
  for (const auto& c : changes) {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const FileEntry& e) { return e.handle == c.handle; });
    if (it == entries.end()) continue;
    if (c.to) {
      it->name = *c.to;
    } else {
      entries.erase(it);
      ++removed;
    }
  }
  return removed;
}

bool shows_stale_backup(const std::vector<FileEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const FileEntry& e) {
    if (e.is_folder || !is_stale_scratch_name(e.name)) return false;
    // The dereference holds because is_stale_scratch_name has just parsed the same name.
    return parse_scratch(e.name)->marker == kOldPrefix;
  });
}

std::vector<ScratchChange> repair_folder(const Device& device, std::uint64_t storage_id,
                                         std::optional<std::uint64_t> folder) {
  // A listing never waits for an upload or a move that holds the folder.
  auto turn = device.core().folder_locks().try_take(storage_id, folder);
  // Busy reads as nothing changed; the backup waits for a later listing.
  if (!turn) return {};
  auto storage = timed_storage(device, storage_id);
  if (!storage) return {};
  // An Object the device would not describe might hold the very name.
  auto listed = list_for_name_check(device, *storage, folder);
  if (!listed) return {};
  std::vector<FolderObject> objects;
  objects.reserve(listed->size());
  for (const auto& o : *listed) objects.push_back({o.name, o.handle, o.is_folder()});
  return repair_interrupted_swaps(device, objects);
}

void repair_listing(const Device& device, std::uint64_t storage_id, std::optional<std::uint64_t> folder,
                    std::vector<FileEntry>& entries) {
  // Decided from the entries already in hand, so an ordinary folder costs no lock and no second
  // listing.
  if (!shows_stale_backup(entries)) return;
  (void)apply_scratch_changes(entries, repair_folder(device, storage_id, folder));
}

}  // namespace porvale::engine

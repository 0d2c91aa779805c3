// The in-device move: the chain of folders above the destination read at most once, then
// one description and one move request per Object. The call holds the turns of the
// destination and of every folder an Object leaves (FolderLocks::take_all, one fixed order),
// so no other command of the session takes one of the destination's names between the
// check and the move, and no rename works on a folder an Object is leaving. A move of a
// folder also holds the folder trees of its storages, so no other folder move changes
// what lies above the destination between the check and the move: two folders moved
// into each other at once cannot both go.
#include "porvale/engine/device_move.hpp"

#include <set>
#include <string>

#include <fmt/format.h>

#include "port_ids.hpp"
#include "porvale/engine/object_requests.hpp"
#include "porvale/engine/root_folder.hpp"

namespace porvale::engine {
namespace {

// The destination folder and every folder above it, up to the storage root (handle 0).
Result<std::set<std::uint64_t>> ancestors_of(const Device& device, std::uint64_t dest_folder) {
  std::set<std::uint64_t> chain;
  for (std::uint64_t current = dest_folder; !is_root(current);) {
    if (!chain.insert(current).second) return fail(EngineError::other(std::string(kParentChainRepeats)));
    auto info = object_info(device, current);
    if (!info) return fail(info.error());
    current = info->parent;
  }
  return chain;
}

// A refusal of the engine's own; once something has moved, it says how many had.
EngineError refusal(std::string text, std::uint64_t moved) {
  if (moved == 0) return EngineError::other(std::move(text));
  return EngineError::other(fmt::format("{} {} had already moved.", text, moved));
}

// How often the folders a move leaves are gathered again because an Object left its
// folder before the turns were held (another move took it away); each time is one such
// move finishing first, so a few suffice.
constexpr int kGatherTries = 8;

FolderLocks::Key folder_of(const mtp::ObjectInfo& info) {
  return FolderLocks::key(info.storage_id, folder_or_root(info.parent));
}

// One call's state: what is known of the destination and how far the list has got.
struct MoveRun {
  const Device& device;
  std::uint64_t storage_id;
  std::uint64_t dest_storage_id;
  std::optional<std::uint64_t> dest_parent;
  std::uint32_t dest_storage;
  std::uint32_t dest_handle;
  bool same_storage;
  std::optional<std::set<std::uint64_t>> ancestors;
  std::uint64_t moved = 0;
  std::uint64_t* moved_untold;

  // A failure that cannot carry the count in its own text: the caller says it.
  tl::unexpected<EngineError> untold(const EngineError& error) const {
    if (moved_untold) *moved_untold = moved;
    return fail(error);
  }

  // The checks and the move of one Object, whose folder's turn is held; `taken` are the
  // destination's names.
  Status move_one(std::uint64_t handle, const mtp::ObjectInfo& info, std::set<std::string>& taken) {
    if (dest_parent && handle == *dest_parent) {
      return fail(refusal(fmt::format("{} cannot be moved into itself.", info.name), moved));
    }
    if (info.is_folder() && same_storage) {
      if (!ancestors) {
        auto chain = ancestors_of(device, parent_number(dest_parent));
        if (!chain) return untold(chain.error());
        ancestors = std::move(*chain);
      }
      if (ancestors->contains(handle)) {
        return fail(refusal(fmt::format("{} cannot be moved into a folder inside itself.", info.name), moved));
      }
    }
    if (taken.contains(info.name)) {
      if (moved == 0) return fail(EngineError::AlreadyExists{info.name});
      return fail(EngineError::other(
          fmt::format("{} already exists in the destination folder. {} had already moved.", info.name, moved)));
    }
    const auto object = static_cast<std::uint32_t>(handle);  // describe() checked that it fits
    auto sent = device.core().run([&](mtp::Session& s) { return s.move_object(object, dest_storage, dest_handle); });
    if (!sent) return untold(sent.error());
    taken.insert(info.name);
    ++moved;
    return {};
  }

  // Works through `handles` from `next` under the turns of the destination and of the
  // folders those Objects were found in; false when one of them had left its folder
  // before the turns were held, and `next` is that Object.
  Result<bool> run_from(const mtp::StorageInfo& dest, const std::vector<std::uint64_t>& handles, std::size_t& next,
                        bool last_try) {
    std::set<FolderLocks::Key> folders{FolderLocks::key(dest_storage_id, dest_parent)};
    bool moves_a_folder = false;
    for (std::size_t i = next; i < handles.size(); ++i) {
      // One the device will not describe fails in its place in the list, after those before it.
      if (auto info = object_info(device, handles[i])) {
        folders.insert(folder_of(*info));
        moves_a_folder = moves_a_folder || info->is_folder();
      }
    }
    std::set<FolderLocks::Key> turns_wanted = folders;
    if (moves_a_folder) {
      turns_wanted.insert(FolderLocks::tree_key(storage_id));
      turns_wanted.insert(FolderLocks::tree_key(dest_storage_id));
    }
    auto turns = device.core().folder_locks().take_all(turns_wanted, device.cancel());
    if (!turns) return untold(turns.error());
    // The folders above the destination as they are now, under the turns: a chain read
    // before them may have been changed by a folder move that held them meanwhile.
    ancestors.reset();
    auto listed = list_for_name_check(device, dest, dest_parent);
    if (!listed) return untold(listed.error());
    std::set<std::string> taken;
    for (const auto& object : *listed) taken.insert(object.name);

    for (; next < handles.size(); ++next) {
      const std::uint64_t handle = handles[next];
      auto info = object_info(device, handle);
      if (!info) return untold(info.error());
      if (info->storage_id == dest_storage_id && folder_or_root(info->parent) == dest_parent) continue;
      if (info->storage_id != storage_id) return fail(refusal(fmt::format(kOnAnotherStorage, info->name), moved));
      if (!folders.contains(folder_of(*info)) || (info->is_folder() && !moves_a_folder)) {
        if (last_try) return fail(refusal(fmt::format(kKeptMoving, info->name), moved));
        return false;
      }
      if (auto step = move_one(handle, *info, taken); !step) return fail(step.error());
    }
    return true;
  }
};

}  // namespace

Result<std::uint64_t> move_objects(const Device& device, std::uint64_t storage_id,
                                   const std::vector<std::uint64_t>& handles, std::uint64_t dest_storage_id,
                                   std::optional<std::uint64_t> dest_parent, std::uint64_t* moved_untold) {
  if (moved_untold) *moved_untold = 0;
  if (!device.supports_move()) return fail(EngineError::Unsupported{std::string(kCannotMove)});
  auto source = timed_storage(device, storage_id);
  if (!source) return fail(source.error());
  const bool same_storage = dest_storage_id == storage_id;
  Result<mtp::StorageInfo> dest = same_storage ? source : timed_storage(device, dest_storage_id);
  if (!dest) return fail(dest.error());
  auto dest_storage = port_id(dest_storage_id);
  auto dest_handle = port_id(parent_number(dest_parent));
  if (!dest_storage) return fail(dest_storage.error());
  if (!dest_handle) return fail(dest_handle.error());

  MoveRun run{device,       storage_id,   dest_storage_id, folder_or_root(dest_parent), *dest_storage,
              *dest_handle, same_storage, std::nullopt,    0,                           moved_untold};
  std::size_t next = 0;
  for (int tries = 1;; ++tries) {
    auto done = run.run_from(*dest, handles, next, tries == kGatherTries);
    if (!done) return fail(done.error());
    if (*done) return run.moved;
  }
}

}  // namespace porvale::engine

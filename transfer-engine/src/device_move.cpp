// The in-device move: the destination's names read once, the chain of folders above the
// destination read at most once, then one description and one move request per Object.
// The whole call holds the destination folder's turn, as an upload into it does, so no
// other command of the session takes one of its names between the check and the move.
#include "porvale/engine/device_move.hpp"

#include <set>
#include <string>

#include <fmt/format.h>

#include "port_ids.hpp"
#include "porvale/engine/object_requests.hpp"

namespace porvale::engine {
namespace {

// The destination folder and every folder above it, up to the storage root (handle 0).
Result<std::set<std::uint64_t>> ancestors_of(const Device& device, std::uint64_t dest_folder) {
  std::set<std::uint64_t> chain;
  for (std::uint64_t current = dest_folder; current != 0;) {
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
  auto turn = device.core().folder_locks().take(dest_storage_id, dest_parent, device.cancel());
  if (!turn) return fail(turn.error());
  auto listed = list_for_name_check(device, *dest, dest_parent);
  if (!listed) return fail(listed.error());

  const std::uint64_t dest_folder = dest_parent.value_or(0);
  auto dest_storage = port_id(dest_storage_id);
  auto dest_handle = port_id(dest_folder);
  if (!dest_storage) return fail(dest_storage.error());
  if (!dest_handle) return fail(dest_handle.error());

  std::set<std::string> taken;
  for (const auto& object : *listed) taken.insert(object.name);
  std::optional<std::set<std::uint64_t>> ancestors;
  std::uint64_t moved = 0;
  // A failure that cannot carry the count in its own text: the caller says it.
  const auto untold = [&](const EngineError& error) {
    if (moved_untold) *moved_untold = moved;
    return fail(error);
  };

  for (const std::uint64_t handle : handles) {
    auto info = object_info(device, handle);
    if (!info) return untold(info.error());
    if (info->storage_id == dest_storage_id && info->parent == dest_folder) continue;
    if (dest_parent && handle == *dest_parent) {
      return fail(refusal(fmt::format("{} cannot be moved into itself.", info->name), moved));
    }
    if (info->is_folder() && same_storage) {
      if (!ancestors) {
        auto chain = ancestors_of(device, dest_folder);
        if (!chain) return untold(chain.error());
        ancestors = std::move(*chain);
      }
      if (ancestors->contains(handle)) {
        return fail(refusal(fmt::format("{} cannot be moved into a folder inside itself.", info->name), moved));
      }
    }
    if (taken.contains(info->name)) {
      if (moved == 0) return fail(EngineError::AlreadyExists{info->name});
      return fail(EngineError::other(
          fmt::format("{} already exists in the destination folder. {} had already moved.", info->name, moved)));
    }
    const auto object = static_cast<std::uint32_t>(handle);  // describe() checked that it fits
    auto sent = device.core().run(
        [&](mtp::Session& s) { return s.move_object(object, *dest_storage, *dest_handle); });
    if (!sent) return untold(sent.error());
    taken.insert(info->name);
    ++moved;
  }
  return moved;
}

}  // namespace porvale::engine

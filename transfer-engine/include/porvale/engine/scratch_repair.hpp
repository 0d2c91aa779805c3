// Tidying a device folder of what this program's own interrupted work left in it: a
// replace cut off between its two renames leaves the original under "N.pv-old-<token>"
// and the checked new copy under "N.pv-incoming-<token>", with nothing under N; an upload
// cut short leaves a partial "N.pv-incoming-<token>". Scratch names that an upload of
// this process is still working with are never touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "porvale/engine/device.hpp"
#include "porvale/engine/records.hpp"

namespace porvale::engine {

// One Object of the folder being tidied.
struct FolderObject {
  std::string name;
  std::uint64_t handle = 0;
  bool is_folder = false;
};

// What was done to one Object: renamed to `to`, or deleted when `to` is none.
struct ScratchChange {
  std::uint64_t handle = 0;
  std::string from;
  std::optional<std::string> to;
};

// Whether a name is a scratch name this process is not working with (a quick test on
// the name alone, before asking for a repair).
[[nodiscard]] bool is_stale_scratch_name(std::string_view name);

// Rolls back interrupted replaces: a backup whose name is free gets it back (logged), and
// the new copy of that same replace is deleted. A cut backup's name is told by it and that
// new copy together. A backup whose name is taken, or whose cut name cannot be told for
// certain (its new copy gone), is left for the next upload of that name.
[[nodiscard]] std::vector<ScratchChange> repair_interrupted_swaps(const Device& device,
                                                                  const std::vector<FolderObject>& objects);

// Deletes every incoming copy in the folder that no upload of this process is working with,
// except the copy that tells a cut backup's name.
[[nodiscard]] std::vector<ScratchChange> sweep_stale_incoming(const Device& device,
                                                              const std::vector<FolderObject>& objects);

// Applies the changes to a listing: renamed entries take their new names, deleted ones go.
// Returns how many entries went.
std::size_t apply_scratch_changes(std::vector<FileEntry>& entries, const std::vector<ScratchChange>& changes);

// Whether a listing shows a backup that repair_folder may give its name back.
[[nodiscard]] bool shows_stale_backup(const std::vector<FileEntry>& entries);

// repair_interrupted_swaps for a folder a walk has seen a stale backup in: under the
// folder's turn and from the folder as it is then, since the walk's view may be old by now
// (another command may have given the name to an Object meanwhile). When another command
// holds the turn, or the folder cannot be read whole, nothing is changed: the next listing
// or the next upload of that name repairs it.
[[nodiscard]] std::vector<ScratchChange> repair_folder(const Device& device, std::uint64_t storage_id,
                                                       std::optional<std::uint64_t> folder);

// A folder listing with the replaces interrupted in it rolled back (repair_folder); costs
// nothing when no stale backup is listed.
void repair_listing(const Device& device, std::uint64_t storage_id, std::optional<std::uint64_t> folder,
                    std::vector<FileEntry>& entries);

}  // namespace porvale::engine

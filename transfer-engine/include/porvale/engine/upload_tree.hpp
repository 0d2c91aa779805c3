// Folder-tree upload: a local folder, with everything below it, copied into a folder of
// the device. The rule for the dropped folder's own name (TreeCollision) decides whether
// a taken name refuses the upload, merges into the folder there or puts the copy beside it
// under the next free name. Inside the tree nothing is ever overwritten: a folder of the
// same name is merged into, and an Object holding a file's name makes that file skipped.
//
// Links are never followed nor copied (what they point at may lie outside the folder),
// and entries that are neither folders nor regular files (pipes, sockets, devices) are
// skipped and counted without being opened. Each uploaded file gets its own transfer id,
// in upload order from the first id. The storage's free space is read once, at the start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/engine/progress.hpp"
#include "porvale/engine/tree_collision.hpp"
#include "porvale/mtp/port.hpp"

namespace porvale::engine {

struct ExistingObject {
  std::uint64_t handle = 0;
  bool is_folder = false;
  friend bool operator==(const ExistingObject&, const ExistingObject&) = default;
};

// The names of one device folder. Of two Objects of one name, the later listed is kept.
using ExistingNames = std::unordered_map<std::string, ExistingObject>;

// The names in `folder` (none = the storage root); refuses to answer, as the name check's
// listing does, when the device would not describe every Object there.
[[nodiscard]] Result<ExistingNames> existing_names(const Device& device, const mtp::StorageInfo& storage,
                                                   std::optional<std::uint64_t> folder);

// Uploads `local_dir` into `parent` (none = the storage root) of the storage.
// `root_path` of the result is empty. A run that failed tells how many files were finished
// and, when a file's own upload or check ended it (a stop by the user excepted), which file,
// or, when the Device would not make a folder, which folder.
[[nodiscard]] TreeOutcome upload_tree(const Device& device, std::uint64_t storage_id,
                                      std::optional<std::uint64_t> parent, const std::filesystem::path& local_dir,
                                      TreeCollision collision, bool include_hidden, bool verify,
                                      const ProgressSender& progress, const FileSender& files_out,
                                      std::uint64_t first_transfer_id);

}  // namespace porvale::engine

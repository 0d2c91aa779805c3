// Folder-tree download: a folder of the device, with everything below it, copied into a
// new folder on the computer. The walk goes depth first with an explicit stack; each
// folder is created locally under a name that is free when it is taken from the stack,
// each file is downloaded under a fresh name (created exclusively, so nothing that exists
// is ever replaced), optionally checked by SHA-256, announced with a TransferredFile
// record and given its own transfer id, in copy order from the first id.
//
// Below `local_dir` every folder is made, and every file created and renamed, relative to
// the open descriptor of its folder, never through a link: a folder of the run that is
// replaced by a link (or moved away) before its files are written ends the walk with an
// error that says so, and nothing is written outside the destination.
//
// A device that reports a folder inside itself (or inside one of its own subfolders)
// would otherwise make the walk build ever deeper local folders: every folder handle is
// entered at most once, and a second sight of one stops the walk with an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/engine/progress.hpp"

namespace porvale::engine {

// The error text when a folder comes up again below itself.
inline constexpr std::string_view kFolderInsideItself =
    "this Device reports a folder inside itself, so the walk was stopped";

// Copies the folder `folder_handle` of the storage into `local_dir` / sanitize(`name`)
// (or its next free name). With `include_hidden` false, entries below the folder whose
// names begin with "." are passed over (not counted, not entered). The first error ends
// the walk; what was finished before it stays. A walk that failed tells how many files were
// finished and, when a file's own copy or check ended it (a stop by the user excepted),
// which file, or, when the system would not make a local folder, or would not make or open
// the chosen one (or a file stands in its way), which folder; and, when the chosen folder,
// or the new folder made in it, was moved or renamed, where the files went.
[[nodiscard]] TreeOutcome download_tree(const Device& device, std::uint64_t storage_id, std::uint64_t folder_handle,
                                        const std::string& name, const std::filesystem::path& local_dir,
                                        bool include_hidden, bool verify, const ProgressSender& progress,
                                        const FileSender& files_out, std::uint64_t first_transfer_id);

}  // namespace porvale::engine

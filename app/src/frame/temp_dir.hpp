// The per-user temporary folder: TMPDIR when set, else XDG_RUNTIME_DIR, else
// /tmp/porvale-<uid>, created with mode 0700 and checked to be a real folder of ours.
// The session log, the acknowledgements file and the start-up sweep live there; the frame
// hands it to the log pipeline.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

#include "porvale/engine/error.hpp"

namespace porvale::app::frame {

// The folder from the environment of this process.
engine::Result<std::filesystem::path> temp_dir();

// The same rule on given values (empty texts count as unset); `base` is where the
// per-user folder is made ("/tmp" in the program).
engine::Result<std::filesystem::path> temp_dir_from(const std::optional<std::string>& tmpdir,
                                                    const std::optional<std::string>& runtime_dir,
                                                    uid_t uid, const std::filesystem::path& base = "/tmp");

}  // namespace porvale::app::frame

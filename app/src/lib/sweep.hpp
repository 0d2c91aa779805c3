// The start-up sweep of the temporary folder: session logs and acknowledgements files
// left by earlier runs (and by other running instances) are removed, this process's own
// session log stays. Silent: it runs before the log exists, and every failure is ignored.
#pragma once

#include <filesystem>

namespace porvale::app {

void sweep_temp_folder(const std::filesystem::path& temp_dir, const std::filesystem::path& session_log);

}  // namespace porvale::app

// The read half of every download: the Object's description, the bytes read into a
// staged local file, progress and stall accounting. What happens to the staged file
// (rename into place, checks first, removal) is the caller's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "porvale/engine/device.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/progress.hpp"
#include "local_folder.hpp"
#include "staged_file.hpp"

namespace porvale::engine {

struct Fetched {
  StagedFile file;  // complete and closed
  std::uint64_t bytes = 0;
  std::uint64_t size = 0;  // as the description gave it
  std::string name;
  StallWatch watch;
};

// Where a download writes: a path, whose missing folders are made and whose folder is
// opened by its path; or the entry `name` of a folder that a tree walk holds open.
struct LocalDestination {
  LocalDestination(const std::filesystem::path& p) : path(p) {}  // NOLINT(google-explicit-constructor)
  LocalDestination(LocalFolder::Ptr in, std::string entry) : folder(std::move(in)), name(std::move(entry)) {}
  std::filesystem::path path;
  LocalFolder::Ptr folder;
  std::string name;
};

[[nodiscard]] Result<Fetched> fetch_object(const Device& device, std::uint64_t storage_id, std::uint64_t handle,
                                           const LocalDestination& target, LocalTarget rule,
                                           const ProgressSender& progress, std::uint64_t transfer_id);

// download_to for any destination, a folder's entry included.
[[nodiscard]] Result<DownloadedFile> download_into(const Device& device, std::uint64_t storage_id,
                                                   std::uint64_t handle, const LocalDestination& target,
                                                   LocalTarget rule, bool verify, ProgressSender progress,
                                                   std::uint64_t transfer_id, DownloadStep* failed_step = nullptr);

// The one INFO line of a download that failed once its local file was open.
void log_download_failure(const Device& device, const std::string& name, const StallWatch& watch,
                          std::uint64_t written, std::uint64_t size);

}  // namespace porvale::engine

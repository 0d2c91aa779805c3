// Single-file download: one Object of a storage copied to one local file, read as one
// stream or in 8 MiB windows (Objects over 64 MiB on devices with partial reads),
// written through an 8 MiB buffer, with progress at most every 100 ms plus a final
// record, a stall report, and a byte count checked against the Object's description.
//
// The local file never replaces anything before the copy is whole: the bytes go to a
// hidden sibling that is renamed over the target on success, or to a name created
// exclusively. A failure or cancellation removes only what this download created.
#pragma once

#include <cstdint>
#include <filesystem>

#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/engine/progress.hpp"

namespace porvale::engine {

enum class LocalTarget {
  Replace,    // the path itself; a file already there is replaced only by a complete copy
  FreshName,  // the path, or the first free "stem N.ext" beside it when it is taken
};

// The step of download_to that failed: reading the Object into the local file, or the
// SHA-256 comparison that follows a complete copy.
enum class DownloadStep { Copy, Check };

struct DownloadedFile {
  std::uint64_t bytes = 0;
  std::filesystem::path path;  // where the file was written
};

// Copies the Object to exactly `local_path` (creating missing parent folders) and returns
// the bytes written. An existing file at the path is replaced only once the copy is complete.
[[nodiscard]] Result<std::uint64_t> download_file(const Device& device, std::uint64_t storage_id,
                                                  std::uint64_t handle, const std::filesystem::path& local_path,
                                                  ProgressSender progress, std::uint64_t transfer_id);

// The download command's copy: under the given rule and, when `verify` is set, compared by
// SHA-256 with the Object before the copy takes its place. A copy that fails its check is
// removed and an existing file stays as it was. A check cancelled by the user keeps the
// complete copy where that replaces nothing. On failure, `failed_step` (when given) tells
// whether the copy or its check failed.
[[nodiscard]] Result<DownloadedFile> download_to(const Device& device, std::uint64_t storage_id,
                                                 std::uint64_t handle, const std::filesystem::path& local_path,
                                                 LocalTarget rule, bool verify, ProgressSender progress,
                                                 std::uint64_t transfer_id, DownloadStep* failed_step = nullptr);

}  // namespace porvale::engine

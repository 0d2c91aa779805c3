// Upload and safe replace: one local file put onto the device. upload_file checks the
// local file, derives the device-side name, tests the free space and the destination
// folder, recovers a replace that an earlier run left half done, and uploads directly or
// replaces safely: the existing Object is given up only after a new copy, uploaded under
// a scratch name, has been compared by SHA-256 with the local file. upload_bytes is the
// one place where bytes travel, with progress, stall accounting, removal of a half-created
// Object and at most one retry into the destination folder found again by name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "porvale/engine/cancel.hpp"
#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/engine/local_files.hpp"
#include "porvale/engine/progress.hpp"
#include "porvale/mtp/port.hpp"

namespace porvale::engine {

struct UploadedObject {
  std::uint64_t bytes = 0;   // the local file's size as read before the upload
  std::uint64_t handle = 0;  // the new Object
  bool replaced = false;     // it took the place of an Object of that name (a safe replace)
  friend bool operator==(const UploadedObject&, const UploadedObject&) = default;
};

// What is known of a destination folder, so that a failed upload can find it again.
struct ParentDescription {
  std::optional<std::uint64_t> parent;  // none: the folder sits at the storage root
  std::optional<std::string> name;
  friend bool operator==(const ParentDescription&, const ParentDescription&) = default;
};

// Puts `local_path` into `parent` (none = the storage root) under its sanitised name.
// A name a file holds is refused unless `overwrite`, which replaces it safely; a name a
// folder holds is always refused.
[[nodiscard]] Result<UploadedObject> upload_file(const Device& device, std::uint64_t storage_id,
                                                 std::optional<std::uint64_t> parent,
                                                 const std::filesystem::path& local_path, bool overwrite,
                                                 ProgressSender progress, std::uint64_t transfer_id);

// One Object upload of `local_file` under `name` (already sanitised), announcing `size`
// bytes. `storage_id` only words the error.
[[nodiscard]] Result<UploadedObject> upload_bytes(const Device& device, const mtp::StorageInfo& storage,
                                                  std::optional<std::uint64_t> parent,
                                                  const LocalFile& local_file,
                                                  const ParentDescription& description, const std::string& name,
                                                  const Cancel& cancel, std::uint64_t storage_id, std::uint64_t size,
                                                  const ProgressSender& progress, std::uint64_t transfer_id);

// upload_bytes under a scratch name: the Object's format and the progress records follow
// `final_name`, the name the copy is meant to take.
[[nodiscard]] Result<UploadedObject> upload_scratch_copy(const Device& device, const mtp::StorageInfo& storage,
                                                         std::optional<std::uint64_t> parent,
                                                         const LocalFile& local_file,
                                                         const ParentDescription& description,
                                                         const std::string& scratch, const std::string& final_name,
                                                         const Cancel& cancel, std::uint64_t storage_id,
                                                         std::uint64_t size, const ProgressSender& progress,
                                                         std::uint64_t transfer_id);

// upload_bytes of a name that is free, made safe against an upload cut short: on a device
// that can rename, the bytes go under the incoming scratch name of `name` and the Object
// is renamed to `name` only once they have all arrived. When the device refuses that
// rename, the copy is deleted and the file uploaded again straight under `name` (logged);
// a device gone in between is the error. Without rename, straight under `name`. The
// object format and the progress records follow `name`.
[[nodiscard]] Result<UploadedObject> upload_then_name(const Device& device, const mtp::StorageInfo& storage,
                                                      std::optional<std::uint64_t> parent,
                                                      const LocalFile& local_file,
                                                      const ParentDescription& description, const std::string& name,
                                                      const Cancel& cancel, std::uint64_t storage_id,
                                                      std::uint64_t size, const ProgressSender& progress,
                                                      std::uint64_t transfer_id);

// The Object's parent (none at the storage root) and name; both none without a handle or
// when the device will not describe it. Never fails.
[[nodiscard]] ParentDescription describe_object(const Device& device, const mtp::StorageInfo& storage,
                                                std::optional<std::uint64_t> handle);

}  // namespace porvale::engine

// Checksum verification: SHA-256 of a local file and of an Object read afresh from the
// device, and the checks that follow a download and an upload. Nothing here emits
// progress or logs; the callers report failures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "porvale/engine/cancel.hpp"
#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/engine/local_files.hpp"
#include "porvale/mtp/port.hpp"

namespace porvale::engine {

// The 32 bytes of a SHA-256 digest.
using Digest = std::vector<std::uint8_t>;

// The local file through one 8 MiB buffer (through its open descriptor when it has one).
// Does not look at any Cancel.
[[nodiscard]] Result<Digest> hash_local_file(const LocalFile& file);

// The Object read from the device: in 8 MiB windows when `partial_reads` and size > 64 MiB,
// else as one stream. `size` only chooses the way of reading; `cancel` is checked as each
// chunk arrives, before anything else.
[[nodiscard]] Result<Digest> hash_device_object(const Device& device, const mtp::StorageInfo& storage,
                                                std::uint64_t handle, std::uint64_t size, bool partial_reads,
                                                const Cancel& cancel);

// Device side first, then the local file; ChecksumMismatch when they differ.
[[nodiscard]] Status verify_against_device(const Device& device, const LocalFile& local_file,
                                           std::uint64_t storage_id, std::uint64_t handle, std::uint64_t size);

// The check after a download when `verify` is on: on any failure but a cancellation the
// local file is deleted (a failed deletion is ignored).
[[nodiscard]] Status verify_download_or_remove(const Device& device, std::uint64_t storage_id, std::uint64_t handle,
                                               std::uint64_t size, const std::filesystem::path& local_path,
                                               bool verify);

// The check after an upload: the size the device reports for the new Object always, the
// digests (local side first) when `verify` is on. Deletes and removes nothing.
[[nodiscard]] Status verify_upload(const Device& device, std::uint64_t storage_id, std::uint64_t handle,
                                   std::uint64_t expected_size, const LocalFile& local_file, bool verify);

}  // namespace porvale::engine

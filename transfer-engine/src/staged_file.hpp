// The local side of a download: the file the bytes are written into and how it takes
// its place. Every download writes a hidden sibling in the target's folder
// (".N.pv-part-<token>") and gives it its final name only once the copy is complete (and
// checked), so a failed, cancelled or killed download never leaves a truncated file under
// a real name nor costs an existing file. A Replace renames over the target, keeping the
// replaced file's permission bits; a FreshName takes the target, or its next free name,
// without ever replacing anything. While a sibling is being written it is locked, so that
// another download of the same target can tell it from the leftovers of a run that died,
// which it removes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <sys/types.h>

#include "porvale/engine/download.hpp"
#include "porvale/engine/error.hpp"

namespace porvale::engine {

class StagedFile {
 public:
  // Opens the sibling the download writes, for `target` under the given rule. A folder
  // standing at a Replace target is refused here, before any byte is read.
  static Result<StagedFile> open(const std::filesystem::path& target, LocalTarget rule);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();  // an open or uncommitted file is removed

  [[nodiscard]] int fd() const { return fd_; }
  // Where the bytes are now: the hidden sibling.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Where they are meant to end up.
  [[nodiscard]] const std::filesystem::path& target() const { return target_; }

  // Writes all of `bytes` at the current end.
  Status write_all(const std::uint8_t* data, std::size_t size) const;
  // Length of the file as the file system reports it.
  [[nodiscard]] Result<std::uint64_t> length() const;
  // Flushes the file to stable storage.
  Status sync() const;
  Status close();
  // Puts the file in place: over the target (Replace), or under the target or its next
  // free name (FreshName). Returns where it went.
  Result<std::filesystem::path> commit();
  // Puts the complete file in place only where it replaces nothing; otherwise it is
  // removed. True when it was kept.
  bool keep_without_replacing();
  // Removes the file; errors are ignored.
  void discard();

 private:
  StagedFile(int fd, int lock_fd, std::filesystem::path path, std::filesystem::path target, LocalTarget rule)
      : fd_(fd), lock_fd_(lock_fd), path_(std::move(path)), target_(std::move(target)), rule_(rule) {}
  void release_lock();
  int fd_ = -1;
  int lock_fd_ = -1;  // holds the sibling's lock until it is settled
  std::filesystem::path path_;
  std::filesystem::path target_;
  LocalTarget rule_;
  bool settled_ = false;  // committed, kept or discarded
};

// fsync of a folder, so a rename or a new name inside it survives a crash.
Status sync_folder(const std::filesystem::path& folder);

// Gives `from` the name `to`, or fails with EEXIST when something answers to `to`
// (a dangling link included); never replaces an entry.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the hidden siblings of `target` that a download which is no longer running
// left behind. Only names of the exact scratch form are looked at; errors are ignored.
void sweep_stale_siblings(const std::filesystem::path& target);

}  // namespace porvale::engine
